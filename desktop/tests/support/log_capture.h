#pragma once

// Installs the process-wide log in a temporary directory for a test binary,
// and captures what the console receives while a piece of code runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "webshell/log.h"

namespace kelvra::testing {

class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    tmp_.emplace("kd-log-");
    dir_ = tmp_->path();
    webshell::log::FileLogConfig config;
    config.directory = dir_;
    config.file_stem = "KELVRA";
    ASSERT_TRUE(webshell::log::install(config).ok());
  }
  void TearDown() override { tmp_.reset(); }
  static inline std::filesystem::path dir_;

 private:
  std::optional<webshell::testing::TempDir> tmp_;
};

// What the console received while `body` ran, each line's timestamp and
// target cut down to its level ("INFO [server] ...").
inline std::string capture_console(const std::function<void()>& body) {
  const auto console = LogEnvironment::dir_ / "console.txt";
  int saved = ::dup(STDOUT_FILENO);
  int file = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  body();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);

  std::ifstream in(console, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  static const std::regex prefix(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[kelvra_desk_lib\]\[([A-Z]+)\] )");
  return std::regex_replace(text.str(), prefix, "$1 ");
}

}  // namespace kelvra::testing
