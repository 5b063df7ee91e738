#pragma once

namespace webshell::url_internal {

// Why a URL did not parse. Kept as a small code inside the parser so that
// no text is built until the caller sees the error.
enum class Failure {
  kNone,
  kRelativeWithoutBase,
  kRelativeWithOpaqueBase,
  kMissingHost,
  kInvalidPort,
  kInvalidIpv4,
  kInvalidIpv6,
  kInvalidHostCharacter,
  kInvalidDomainCharacter,
  kInvalidDomain,
};

// The short description the error value carries.
const char* describe(Failure failure);

}  // namespace webshell::url_internal
