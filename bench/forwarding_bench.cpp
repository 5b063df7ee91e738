// Throughput of the server output path: a child printing one million
// 100-byte lines as fast as it can, read by the sidecar facility and logged
// line by line by forward_server_output, to standard output and to the
// size-limited log file in a temporary directory. The file rotates every
// 40000 bytes as it does in the application; that cost is part of the figure.
//
// Standard output is pointed at /dev/null or at a file in the temporary
// directory for the measured stretch only, so the benchmark's own report
// still reaches the terminal. Figures count the child's bytes (100 per line),
// the same bytes the `cat` comparison of forwarding.bench.sh copies.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "logging.h"
#include "output_forwarding.h"
#include "webshell/log.h"
#include "webshell/sidecar.h"

namespace {

namespace fs = std::filesystem;

constexpr long kLineCount = 1'000'000;
constexpr double kLineBytes = 100;

enum class StdoutSink { DevNull = 0, File = 1 };

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A temporary directory on the disk the system's temporary files live on,
// removed at exit.
class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "kd-forwarding-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const TempDir& temp_dir() {
  static const TempDir dir;
  return dir;
}

// The process-wide log, installed once as the application installs it, with
// its directory in the temporary directory.
const webshell::Result<void>& installed_log() {
  static const webshell::Result<void> installed = [] {
    webshell::log::FileLogConfig config;
    config.directory = temp_dir().path() / "log";
    config.file_stem = "KELVRA";
    config.max_file_size = kelvra::kMaxLogFileSize;
    config.level = kelvra::kLogLevel;
    return webshell::log::install(config);
  }();
  return installed;
}

// Points standard output at `target` until destroyed, then puts the original
// back. Stream buffers are flushed first so nothing written before lands in
// the wrong place.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(int target) : saved_(::dup(STDOUT_FILENO)) {
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(target, STDOUT_FILENO);
  }
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;
  ~StdoutRedirect() { ::dup2(saved_.get(), STDOUT_FILENO); }

 private:
  UniqueFd saved_;
};

std::size_t count_newlines(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return 0;
  std::size_t lines = 0;
  char buffer[1 << 16];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
  }
  return lines;
}

void BM_ForwardServerOutput(benchmark::State& state) {
  const auto sink = static_cast<StdoutSink>(state.range(0));
  if (temp_dir().path().empty()) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  if (const auto& installed = installed_log(); !installed) {
    state.SkipWithError(("cannot install the log: " + installed.error().message()).c_str());
    return;
  }
  const fs::path stdout_file = temp_dir().path() / "stdout.log";

  for (auto _ : state) {
    UniqueFd target(
        sink == StdoutSink::DevNull
            ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
            : ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (target.get() < 0) {
      state.SkipWithError("cannot open the standard output sink");
      break;
    }
    {
      StdoutRedirect redirect(target.get());
      auto spawned =
          webshell::sidecar::Command(KD_LINE_SPITTER).arg(std::to_string(kLineCount)).spawn();
      if (!spawned) {
        state.SkipWithError(("cannot start the line source: " + spawned.error().message()).c_str());
        break;
      }
      kelvra::forward_server_output(std::move(spawned->events));
    }
  }

  // Every line and the exit record must have arrived; a figure over lost
  // lines would flatter the path.
  if (sink == StdoutSink::File && !state.error_occurred()) {
    if (const auto lines = count_newlines(stdout_file); lines < kLineCount + 1) {
      state.SkipWithError(("standard output holds " + std::to_string(lines) + " lines").c_str());
    }
  }

  const double lines = static_cast<double>(state.iterations()) * kLineCount;
  state.SetItemsProcessed(static_cast<int64_t>(lines));
  state.SetBytesProcessed(static_cast<int64_t>(lines * kLineBytes));
  state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] =
      benchmark::Counter(lines * kLineBytes / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ForwardServerOutput)
    ->ArgName("stdout_file")
    ->Arg(static_cast<int>(StdoutSink::DevNull))
    ->Arg(static_cast<int>(StdoutSink::File))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
