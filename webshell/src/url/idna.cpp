#include "url/idna.h"

#include <unicode/uidna.h>

#include <memory>

namespace webshell::url_internal {

namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaPtr = std::unique_ptr<UIDNA, IdnaCloser>;

// The converter is immutable once opened and ICU allows using it from
// several threads at once, so one instance serves the whole process.
const UIDNA* converter() {
  static const IdnaPtr instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    IdnaPtr idna(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                     UIDNA_NONTRANSITIONAL_TO_ASCII |
                                     UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                 &status));
    if (U_FAILURE(status)) idna.reset();
    return idna;
  }();
  return instance.get();
}

// ICU always checks hyphen placement and DNS lengths; browsers do neither,
// so those findings do not make a domain invalid.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                    UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                    UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

}  // namespace

bool domain_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = converter();
  if (idna == nullptr) return false;
  // ICU takes 32-bit lengths, and the output buffer below is four times the
  // input; no real domain comes anywhere near the limit.
  if (domain.size() > 0x1fffffff) return false;
  out.resize(domain.size() * 4 + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return false;
    out.resize(static_cast<std::size_t>(length));
    return true;
  }
  return false;
}

}  // namespace webshell::url_internal
