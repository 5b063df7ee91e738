#pragma once

// A fresh directory under the system's temporary directory for a test to
// work in, removed with everything in it when the test is done.
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace webshell::testing {

class TempDir {
 public:
  // The directory's name is `prefix` followed by six random characters.
  explicit TempDir(std::string_view prefix) {
    std::string templ =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // Without the directory every later step of the test would act on the
    // wrong path, so stop here with the reason.
    if (::mkdtemp(templ.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + templ);
    }
    path_ = templ;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // A destructor must not throw; a directory left behind in /tmp is harmless.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace webshell::testing
