/*
 * Formats a TerminatedPayload for debug output, printing its exit code and signal each as
 * Some(value) when set or None when absent.
 */
#include <fmt/format.h>

#include "webshell/sidecar.h"

namespace webshell::sidecar {

namespace {

std::string optional_debug(const std::optional<int>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace

std::string TerminatedPayload::debug() const {
  return fmt::format("TerminatedPayload {{ code: {}, signal: {} }}", optional_debug(code),
                     optional_debug(signal));
}

}  // namespace webshell::sidecar
