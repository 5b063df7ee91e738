// The process-wide logger: everything before, during and after its one
// registration. The logger cannot be uninstalled, so this binary holds the
// whole lifecycle in a single test, in the order a process lives it.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "webshell/log.h"

namespace fs = std::filesystem;
using webshell::log::Level;

namespace {

// Counts how often it is formatted, to show that a dropped record's values
// are never formatted.
struct Counted {
  int* formatted;
};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
  template <class FormatContext>
  auto format(const Counted& c, FormatContext& ctx) const {
    return fmt::formatter<int>::format(++*c.formatted, ctx);
  }
};

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Points standard output at a file for the lifetime of the object.
class StdoutToFile {
 public:
  explicit StdoutToFile(const fs::path& path) : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(ProcessLogger, Lifecycle) {
  std::string templ = (fs::temp_directory_path() / "ws-log-install-XXXXXX").string();
  const fs::path tmp = ::mkdtemp(templ.data());
  const fs::path log_dir = tmp / "home" / "Library" / "Logs" / "ai.kelvra.desk";
  const fs::path log_file = log_dir / "KELVRA.log";
  const fs::path console = tmp / "console";
  int formatted = 0;

  // Before registration nothing is admitted and nothing is formatted.
  EXPECT_EQ(webshell::log::max_level(), Level::Off);
  WS_LOG(Level::Error, "webshell", "early {}", Counted{&formatted});
  webshell::log::write({Level::Error, "webshell", "direct", __FILE__, __LINE__});
  EXPECT_EQ(formatted, 0);

  // A failed registration leaves the process without a logger.
  std::ofstream(tmp / "plain") << "x";
  auto failed = webshell::log::install({tmp / "plain" / "logs", "KELVRA"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "Not a directory (os error 20)");
  EXPECT_EQ(webshell::log::max_level(), Level::Off);

  {
    StdoutToFile redirect(console);
    auto installed = webshell::log::install({log_dir, "KELVRA"});
    ASSERT_TRUE(installed.ok()) << installed.error().message();
    EXPECT_EQ(webshell::log::max_level(), Level::Info);
    ASSERT_TRUE(fs::exists(log_file)) << "the file exists before the first line";
    EXPECT_EQ(fs::file_size(log_file), 0u);

    WS_LOG(Level::Debug, "webshell", "debug {}", Counted{&formatted});
    WS_LOG(Level::Trace, "kelvra_desk_lib", "trace {}", Counted{&formatted});
    EXPECT_EQ(formatted, 0);
    WS_LOG(Level::Info, "kelvra_desk_lib", "[boot] platform=desktop product={} n={}", "KELVRA",
           Counted{&formatted});
    EXPECT_EQ(formatted, 1);

    auto again = webshell::log::install({tmp / "other", "KELVRA"});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(),
              "attempted to set a logger after the logging system was already initialized");
    WS_LOG(Level::Warn, "webshell", "still {}", "logging");
  }

  const std::string text = read_file(log_file);
  EXPECT_EQ(read_file(console), text);
  const std::regex layout(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[kelvra_desk_lib\]\[INFO\] )"
      R"(\[boot\] platform=desktop product=KELVRA n=1\n)"
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[webshell\]\[WARN\] still logging\n)");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
  EXPECT_FALSE(fs::exists(tmp / "other"));

  fs::remove_all(tmp);
}

}  // namespace
