// A chatty local server stand-in for the forwarding benchmarks: prints COUNT
// lines of 100 bytes (99 characters and a newline) as fast as it can, then
// exits. The same program writes the input of the `cat` comparison, so both
// sides move identical bytes.
//
//   line_spitter [COUNT]      (default 1000000)
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr long kDefaultLineCount = 1'000'000;
constexpr std::size_t kLineBytes = 100;
// Lines are gathered into large writes: the point is to outrun the reader.
constexpr std::size_t kLinesPerWrite = 4096;

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// "line 0000042 " followed by a fixed printable pattern up to 99 characters.
void format_line(char* out, long number) {
  static constexpr std::string_view kFiller =
      "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 "
      "the quick brown fox jumps over it";
  const int head = std::snprintf(out, kLineBytes, "line %07ld ", number);
  for (std::size_t i = static_cast<std::size_t>(head); i < kLineBytes - 1; ++i) {
    out[i] = kFiller[(i - static_cast<std::size_t>(head)) % kFiller.size()];
  }
  out[kLineBytes - 1] = '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : kDefaultLineCount;
  if (count < 0) {
    std::fprintf(stderr, "usage: line_spitter [COUNT]\n");
    return 2;
  }
  std::string chunk;
  chunk.reserve(kLinesPerWrite * kLineBytes);
  char line[kLineBytes + 1];
  for (long i = 0; i < count; ++i) {
    format_line(line, i);
    chunk.append(line, kLineBytes);
    if (chunk.size() >= kLinesPerWrite * kLineBytes) {
      if (!write_all(chunk)) return 1;
      chunk.clear();
    }
  }
  return write_all(chunk) ? 0 : 1;
}
