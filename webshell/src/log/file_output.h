#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "webshell/result.h"
#include "webshell/unique_fd.h"

namespace webshell::log {

// Whether a write had to drop old pending lines to stay within the bound,
// for the first time since the file was last written in full.
enum class PendingDrop { None, Began };

struct FileWriteOutcome {
  Result<void> status;
  PendingDrop drop = PendingDrop::None;
};

// The log file: one file of bounded size, deleted and begun anew when a line
// would take it past the limit ("keep one").
//
// Text that could not be written stays pending and goes out ahead of the next
// line, oldest first. After a failed write the file is closed, so the next
// line reopens it: a descriptor that went bad would otherwise never recover.
class FileOutput {
 public:
  // Enough for thousands of lines while the disk is full or the file is
  // unreachable, small enough not to matter to the process.
  static constexpr std::size_t kDefaultMaxPendingBytes = std::size_t{1} << 20;

  // Creates `directory` with its missing parents, opens
  // <directory>/<file_stem>.log for appending and rotates it at once when it
  // already holds `max_file_size` bytes or more.
  static Result<std::unique_ptr<FileOutput>> create(
      const std::filesystem::path& directory, std::string_view file_stem,
      std::uint64_t max_file_size, std::size_t max_pending_bytes = kDefaultMaxPendingBytes);

  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // Appends `text` (a line with its line feed) behind any pending text and
  // writes all of it. On failure the unwritten bytes stay pending.
  FileWriteOutcome write(std::string_view text);

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t max_file_size() const { return max_file_size_; }
  std::size_t max_pending_bytes() const { return max_pending_bytes_; }
  std::size_t pending_bytes() const;

 private:
  FileOutput(std::filesystem::path path, std::uint64_t max_file_size,
             std::size_t max_pending_bytes);

  Result<void> open_locked();
  Result<void> rotate_locked();
  Result<void> flush_locked();
  PendingDrop make_room_locked(std::size_t incoming);

  const std::filesystem::path path_;
  const std::uint64_t max_file_size_;
  const std::size_t max_pending_bytes_;

  mutable std::mutex mutex_;
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::string pending_;
  PendingDrop drop_state_ = PendingDrop::None;
};

}  // namespace webshell::log
