/*
 * Keeps one size-bounded log file plus an in-memory pending buffer. create opens the file,
 * rotating it at once if it is already at the limit. Each write trims the pending buffer, appends
 * the line, reopens the file if an earlier failure closed it, rotates when the pending text would
 * push a non-empty file past the limit, and then flushes. Every *_locked helper expects mutex_ to
 * be held. size_ counts the bytes in the current file, starting from fstat when the file is
 * opened.
 */
#include "log/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "log/fd_write.h"

namespace webshell::log {

Result<std::unique_ptr<FileOutput>> FileOutput::create(const std::filesystem::path& directory,
                                                       std::string_view file_stem,
                                                       std::uint64_t max_file_size,
                                                       std::size_t max_pending_bytes) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return Error::from_errno(ec.value());

  std::filesystem::path path = directory / (std::string(file_stem) + ".log");
  std::unique_ptr<FileOutput> output(
      new FileOutput(std::move(path), max_file_size, max_pending_bytes));
  // Nothing else can reach the object yet, but the *_locked helpers are written for a held mutex.
  std::lock_guard lock(output->mutex_);
  if (auto opened = output->open_locked(); !opened) return opened.error();
  if (output->size_ >= max_file_size) {
    if (auto rotated = output->rotate_locked(); !rotated) return rotated.error();
  }
  return output;
}

FileOutput::FileOutput(std::filesystem::path path, std::uint64_t max_file_size,
                       std::size_t max_pending_bytes)
    : path_(std::move(path)),
      max_file_size_(max_file_size),
      max_pending_bytes_(max_pending_bytes) {}

std::size_t FileOutput::pending_bytes() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

FileWriteOutcome FileOutput::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  FileWriteOutcome outcome;
  outcome.drop = make_room_locked(text.size());
  pending_.append(text);

  if (!fd_.valid()) {
    if (auto opened = open_locked(); !opened) {
      outcome.status = opened.error();
      return outcome;
    }
  }
  // The size_ > 0 guard lets a fresh file take text larger than the limit; without it rotation
  // would repeat on every write. With a limit of 100, size_ 90 and 20 bytes pending, the file
  // rotates and the 20 bytes open the new file.
  if (size_ > 0 && size_ + pending_.size() > max_file_size_) {
    if (auto rotated = rotate_locked(); !rotated) {
      outcome.status = rotated.error();
      return outcome;
    }
  }
  outcome.status = flush_locked();
  return outcome;
}

Result<void> FileOutput::open_locked() {
  // O_APPEND places every write at the current end of the file. The 0666 mode is reduced by the
  // process umask.
  UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid()) return Error::from_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error::from_errno(errno);
  fd_ = std::move(fd);
  // Reopening an existing file resumes its byte count, so rotation accounts for what is already
  // there.
  size_ = static_cast<std::uint64_t>(st.st_size);
  return ok_result();
}

Result<void> FileOutput::rotate_locked() {
  fd_.reset();
  // ENOENT is tolerated because the file may already have been removed from outside the process.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return Error::from_errno(errno);
  return open_locked();
}

Result<void> FileOutput::flush_locked() {
  std::string_view remaining = pending_;
  Result<void> result = write_all(fd_.get(), remaining, BrokenPipe::Raise);
  // Bytes actually written are credited even on failure, so only the unwritten tail stays pending.
  const std::size_t written = pending_.size() - remaining.size();
  size_ += written;
  pending_.erase(0, written);
  if (!result.ok()) {
    // The next line reopens the file: a descriptor that failed once (a full
    // disk, a file on a vanished mount) is not trusted again.
    fd_.reset();
    return result;
  }
  // A complete flush ends a drop run, so the next overflow is reported again.
  drop_state_ = PendingDrop::None;
  return result;
}

PendingDrop FileOutput::make_room_locked(std::size_t incoming) {
  if (pending_.size() + incoming <= max_pending_bytes_) return PendingDrop::None;
  // Drop whole lines from the front; the newest line is always kept whole,
  // even alone above the bound, as it is already in memory anyway.
  std::size_t cut = 0;
  // With a bound of 10, pending "aaaa\nbbbb\n" and 5 incoming, one cut after the first line feed
  // leaves 5 + 5 = 10, and the loop stops. If no line feed remains, the whole buffer is cut.
  while (cut < pending_.size() && pending_.size() - cut + incoming > max_pending_bytes_) {
    const std::size_t lf = pending_.find('\n', cut);
    cut = lf == std::string::npos ? pending_.size() : lf + 1;
  }
  pending_.erase(0, cut);
  // Only the first drop in a run returns Began, so the notice is written once and not for every
  // line.
  if (drop_state_ == PendingDrop::Began) return PendingDrop::None;
  drop_state_ = PendingDrop::Began;
  return PendingDrop::Began;
}

}  // namespace webshell::log
