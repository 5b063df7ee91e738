#include <pthread.h>

#include "webshell/thread.h"

namespace webshell {

void set_current_thread_name(const std::string& name) {
  // Linux allows 15 bytes plus the terminator.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace webshell
