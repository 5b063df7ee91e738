/*
 * Hands the whole process to kelvra::run, which ends through fatal.
 */
#include "run.h"

int main() {
  kelvra::run();
  return 0;
}
