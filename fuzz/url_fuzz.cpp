// Feeds arbitrary bytes to the URL parser, alone and against bases of each
// kind, and checks what it accepts: the serialisation is ASCII and parses
// back to itself. ASan and UBSan watch the memory side.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "webshell/url.h"

namespace {

using webshell::Url;

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& href,
                       const std::string& detail) {
  std::fprintf(stderr, "url_fuzz: %s\n  input: %.*s\n  href:  %s\n  then:  %s\n", what,
               static_cast<int>(input.size()), input.data(), href.c_str(), detail.c_str());
  std::abort();
}

Url base(const char* text) {
  // The bases are fixed and valid; a failure here is a bug worth a crash.
  auto parsed = Url::parse(text);
  if (!parsed.ok()) fail("base does not parse", text, "", parsed.error().message());
  return std::move(parsed).value();
}

void check(std::string_view input, const Url* against) {
  auto url = Url::parse(input, against);
  if (!url.ok()) {
    if (url.error().message().empty()) fail("error without description", input, "", "");
    return;
  }
  const std::string href = url->href();
  for (char c : href) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7e) fail("href is not printable ASCII", input, href, "");
  }
  // Every getter runs, the origin of blob URLs parses once more.
  std::string all = url->origin() + url->protocol() + url->username() + url->password() +
                    url->host() + url->hostname() + url->port() + url->pathname() + url->search() +
                    url->hash();
  (void)url->path_segments();

  auto again = Url::parse(href);
  if (!again.ok()) fail("href does not parse again", input, href, again.error().message());
  if (again->href() != href) fail("href changes when parsed again", input, href, again->href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Url kBases[] = {
      base("https://user:pass@example.org:8080/a/b/c?q=1#frag"),
      base("file:///C:/dir/file.txt"),
      base("sc://host/x/y?z"),
      base("sc:/no/host"),
  };
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input, nullptr);
  for (const Url& b : kBases) check(input, &b);
  return 0;
}
