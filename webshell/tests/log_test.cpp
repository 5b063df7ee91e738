// The log facility's core: line layout, level filter, the size-limited log
// file and its failure handling, exercised on real files in a temporary
// directory with the console replaced by a file.

#include "webshell/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/file_output.h"
#include "log/line_format.h"
#include "log/logger.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "webshell/log_dir.h"
#include "webshell/unique_fd.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using webshell::UniqueFd;
using webshell::log::Clock;
using webshell::log::FileOutput;
using webshell::log::Level;
using webshell::log::Logger;
using webshell::log::PendingDrop;
using webshell::log::Record;
using webshell::testing::ScopedEnv;
using webshell::testing::TempDir;

namespace {

// The rotation table's sizes are written around this limit: 39990 plus a 20-byte line is 40010 and
// rotates, while 39980 plus 20 is exactly 40000 and is appended. Changing the limit means changing
// those sizes too.
constexpr std::uint64_t kMaxFileSize = 40000;
// Default target for records; it appears verbatim inside the bracketed fields of most expected
// lines.
constexpr std::string_view kTarget = "kelvra_desk_lib";

// Reads raw bytes with no newline translation. A file that cannot be opened yields an empty
// string, because nothing is inserted into the string stream.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Truncates any earlier content, so a fixture file holds exactly the given text.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// getline strips each line feed, and a final line feed does not add an empty element. "a\nb\n"
// gives two entries, while "a\n\n" gives "a" and "".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A regular file standing in for standard output or standard error.
class CaptureFile {
 public:
  // O_APPEND makes every write land at the current end. O_TRUNC clears text left by an earlier
  // run, and O_CLOEXEC keeps the descriptor out of spawned children.
  explicit CaptureFile(fs::path path)
      : path_(std::move(path)),
        fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644)) {}
  // The descriptor stays owned by fd_. A logger only borrows it, so the CaptureFile must outlive
  // any logger given this number.
  int fd() const { return fd_.get(); }
  // Rereads through the path, so it sees everything written by any descriptor up to this call.
  std::string contents() const { return read_file(path_); }

 private:
  fs::path path_;
  UniqueFd fd_;
};

class TimeZoneOverride {
 public:
  // tzset is needed because the C library caches the zone it read from TZ; without it the new
  // value would not be seen.
  explicit TimeZoneOverride(const char* tz) : env_("TZ", tz) { ::tzset(); }
  ~TimeZoneOverride() { ::tzset(); }

 private:
  ScopedEnv env_;
};

// File and line are fixed, so the record dump inside failure reports can be spelled out exactly in
// expectations.
Record record(Level level, std::string_view message, std::string_view target = kTarget) {
  return Record{level, target, message, "log_test.cpp", 42};
}

// Builds a UTC time point from a calendar day plus the time of day, with no zone involved.
sys_seconds at(year_month_day day, hours h, minutes m, seconds s) {
  return sys_days{day} + h + m + s;
}

// 09:05:03 UTC on 2 March 2026.
const sys_seconds kFixedTime = at(2026y / March / 2, 9h, 5min, 3s);

// Every line gets the same stamp, which lets whole expected texts be written out literally.
Clock fixed_clock(system_clock::time_point when = kFixedTime) {
  return [when] { return when; };
}

// A line of exactly `length` bytes, line feed included, made of one letter.
std::string line_of(std::size_t length, char fill) {
  // length must be at least 1. For example, line_of(20, 'a') is 19 letters plus a line feed, 20
  // bytes in total.
  return std::string(length - 1, fill) + "\n";
}

// On failure this records a non-fatal test failure and returns nullptr, so callers check with
// ASSERT_NE before using the output. max_pending bounds the text held back while the file cannot
// be written.
std::unique_ptr<FileOutput> create_output(
    const fs::path& dir, std::uint64_t max = kMaxFileSize,
    std::size_t max_pending = FileOutput::kDefaultMaxPendingBytes) {
  auto output = FileOutput::create(dir, "KELVRA", max, max_pending);
  if (!output) {
    ADD_FAILURE() << output.error().message();
    return nullptr;
  }
  return std::move(output).value();
}

// Counts non-overlapping matches by resuming after each one. The needle must not be empty, or the
// search would never advance.
std::size_t count_of(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (auto pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + needle.size())) {
    ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Line layout

TEST(LineFormat, LayoutTable) {
  // The local zone must not leak into the stamp: this is a user at UTC+2.
  TimeZoneOverride zone("XXX-2");
  struct Case {
    system_clock::time_point when;
    Level level;
    std::string_view target;
    std::string_view message;
    std::string_view expected;
  };
  const Case cases[] = {
      {kFixedTime, Level::Info, kTarget, "hello",
       "[2026-03-02][09:05:03][kelvra_desk_lib][INFO] hello"},
      // 00:30:00.999 local time on 3 March at UTC+2: fractions are cut, not
      // rounded, and the date is the UTC one.
      {at(2026y / March / 2, 22h, 30min, 0s) + 999ms, Level::Warn, "webshell", "x",
       "[2026-03-02][22:30:00][webshell][WARN] x"},
      {at(2026y / December / 31, 23h, 59min, 59s), Level::Error, kTarget, "",
       "[2026-12-31][23:59:59][kelvra_desk_lib][ERROR] "},
      // Half a second before the epoch still belongs to the last second of 1969.
      {sys_days{1970y / January / 1} - 500ms, Level::Debug, "t", "old",
       "[1969-12-31][23:59:59][t][DEBUG] old"},
      {kFixedTime, Level::Trace, "t", "[server] a {} b",
       "[2026-03-02][09:05:03][t][TRACE] [server] a {} b"},
  };
  // format_line returns the line without a trailing line feed; the logger adds it when writing, as
  // the Logger tests show.
  for (const Case& c : cases) {
    EXPECT_EQ(webshell::log::format_line(c.when, record(c.level, c.message, c.target)), c.expected);
  }
}

// With the real clock, the stamp can only be bounded. It must lie between UTC stamps taken just
// before and just after the call, while the local zone is set five hours away from UTC.
TEST(LineFormat, RealClockStampsUtc) {
  TimeZoneOverride zone("XXX-5");
  // gmtime_r breaks the time down in UTC and ignores TZ. strftime then renders the same bracketed
  // date and time layout the logger uses.
  auto utc_stamp = [](std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "[%Y-%m-%d][%H:%M:%S]", &tm);
    return std::string(buf);
  };
  TempDir tmp("ws-log-");
  CaptureFile console(tmp.path() / "console");
  CaptureFile errors(tmp.path() / "errors");
  // A null file output makes this logger write to the console only.
  Logger logger(Level::Info, nullptr, {console.fd(), errors.fd()});

  // Both bounds have one-second resolution, so a second boundary crossed during the call still
  // falls inside the range.
  const std::string before = utc_stamp(std::time(nullptr));
  logger.log(record(Level::Info, "now"));
  const std::string after = utc_stamp(std::time(nullptr));

  const std::string line = console.contents();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      line, m,
      std::regex(
          R"((\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])\[kelvra_desk_lib\]\[INFO\] now\n)")))
      << line;
  // The stamps compare as text because every field is zero-padded.
  EXPECT_LE(before, m[1].str());
  EXPECT_GE(after, m[1].str());
}

TEST(LineFormat, FailureReport) {
  const Record r{Level::Info, "kelvra_desk_lib", "say \"hi\"\n", "src/a.cpp", 7};
  EXPECT_EQ(webshell::log::failure_report("[2026-03-02][09:05:03][kelvra_desk_lib][INFO] x", r,
                                          webshell::Error::from_errno(ENOSPC)),
            "Error performing logging.\n"
            "\tattempted to log: [2026-03-02][09:05:03][kelvra_desk_lib][INFO] x\n"
            "\trecord: Record { level: Info, target: \"kelvra_desk_lib\", message: "
            "\"say \\\"hi\\\"\\n\", file: \"src/a.cpp\", line: 7 }\n"
            "\tlogging error: No space left on device (os error 28)\n");
}

// ---------------------------------------------------------------------------
// Logger: filter and both outputs

class LoggerTest : public ::testing::Test {
 protected:
  // emplace replaces any earlier logger. The log directory does not exist yet, so creating the
  // output must also create it.
  Logger& make_logger(Level level = Level::Info, std::uint64_t max = kMaxFileSize) {
    logger_.emplace(level, create_output(log_dir_, max),
                    webshell::log::ConsoleFds{console_.fd(), errors_.fd()}, fixed_clock());
    return *logger_;
  }
  std::string file_contents() const { return read_file(log_file_); }

  TempDir tmp_{"ws-log-"};
  fs::path log_dir_ = tmp_.path() / "logs";
  fs::path log_file_ = log_dir_ / "KELVRA.log";
  CaptureFile console_{tmp_.path() / "console"};
  CaptureFile errors_{tmp_.path() / "errors"};
  // Declared after the capture files, so it is destroyed before them and their descriptors stay
  // open for the logger's whole life.
  std::optional<Logger> logger_;
};

// Info passes Debug and Trace but drops them. Embedded line feeds are written unchanged. A message
// that already ends in a line feed still gets one appended, which shows up as an empty line.
TEST_F(LoggerTest, FiltersByLevelAndWritesTheSameTextToBothOutputs) {
  Logger& logger = make_logger();
  logger.log(record(Level::Info, "[boot] platform=desktop product=KELVRA"));
  logger.log(record(Level::Debug, "debug line", "webshell"));
  logger.log(record(Level::Trace, "trace line"));
  logger.log(record(Level::Warn, "first\nsecond"));
  logger.log(record(Level::Error, "[server] ends with a line feed\n", "other_module"));

  const std::string expected =
      "[2026-03-02][09:05:03][kelvra_desk_lib][INFO] [boot] platform=desktop product=KELVRA\n"
      "[2026-03-02][09:05:03][kelvra_desk_lib][WARN] first\n"
      "second\n"
      "[2026-03-02][09:05:03][other_module][ERROR] [server] ends with a line feed\n"
      "\n";
  EXPECT_EQ(console_.contents(), expected);
  EXPECT_EQ(file_contents(), expected);
  EXPECT_EQ(errors_.contents(), "");
}

// Level Off works in both directions: a logger set to Off admits nothing, and a record at Off is
// not written even by an Info logger.
TEST_F(LoggerTest, OffRecordsAndOffLoggerWriteNothing) {
  Logger& logger = make_logger(Level::Off);
  logger.log(record(Level::Error, "e"));
  Logger other(Level::Info, nullptr, {console_.fd(), errors_.fd()}, fixed_clock());
  other.log(record(Level::Off, "off"));
  EXPECT_EQ(console_.contents(), "");
  EXPECT_EQ(file_contents(), "");
}

// ---------------------------------------------------------------------------
// Registration of the file output

TEST(FileOutputCreate, CreatesDirectoryAndFileBeforeTheFirstLine) {
  TempDir tmp("ws-log-");
  const fs::path dir = tmp.path() / "home" / "Library" / "Logs" / "ai.kelvra.desk";
  // The 027 mask is in force only while the output is created, and it is restored at once so later
  // tests keep the process's own mask. The expected modes are what remains after that mask.
  const mode_t old_mask = ::umask(027);
  auto output = FileOutput::create(dir, "KELVRA", kMaxFileSize);
  ::umask(old_mask);
  ASSERT_TRUE(output.ok()) << output.error().message();

  EXPECT_EQ(output.value()->path(), dir / "KELVRA.log");
  ASSERT_TRUE(fs::is_regular_file(dir / "KELVRA.log"));
  EXPECT_EQ(fs::file_size(dir / "KELVRA.log"), 0u);
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms(0750));
  // The intermediate directory gets the same mode as the last one, which shows that missing
  // parents are created as well.
  EXPECT_EQ(fs::status(tmp.path() / "home").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::status(dir / "KELVRA.log").permissions(), fs::perms(0640));
}

// A path under a regular file fails with ENOTDIR, and a log path that is itself a directory fails
// with EISDIR. Each message is the system text followed by "(os error N)".
TEST(FileOutputCreate, FailsWithTheOperatingSystemsText) {
  TempDir tmp("ws-log-");
  write_file(tmp.path() / "plain", "x");
  fs::create_directories(tmp.path() / "dir" / "KELVRA.log");
  struct Case {
    fs::path directory;
    std::string_view error;
  };
  const Case cases[] = {
      {tmp.path() / "plain" / "logs", "Not a directory (os error 20)"},
      {tmp.path() / "dir", "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    auto output = FileOutput::create(c.directory, "KELVRA", kMaxFileSize);
    ASSERT_FALSE(output.ok()) << c.directory;
    EXPECT_EQ(output.error().message(), c.error);
  }
}

// ---------------------------------------------------------------------------
// Size limit and rotation ("keep one")

TEST(FileOutputRotation, BoundaryTable) {
  struct Case {
    std::string_view name;
    std::size_t initial_size;  // file left by an earlier run; 0 means none
    std::vector<std::size_t> lines;
    std::size_t initial_kept;             // bytes of the earlier run still in the file
    std::vector<std::size_t> lines_kept;  // indices into `lines`, in order
  };
  // Worked example: 20000 plus 20000 fills the file to exactly 40000, so the 1-byte third line
  // rotates and is all that remains. A file found at 40000 or above is replaced while the output
  // is being created.
  const Case cases[] = {
      {"ten bytes short, twenty-byte line starts a new file", 39990, {20}, 0, {0}},
      {"line reaching exactly the limit is appended", 39980, {20}, 39980, {0}},
      {"one byte short at start is continued", 39999, {}, 39999, {}},
      {"one byte short plus a one-byte line is exactly full", 39999, {1}, 39999, {0}},
      {"full at start is replaced during registration", 40000, {}, 0, {}},
      {"above the limit at start is replaced", 45000, {10}, 0, {0}},
      {"oversized line on an empty file is written whole", 0, {50000}, 0, {0}},
      {"the line after an oversized one starts a new file", 0, {50000, 10}, 0, {1}},
      {"lines fill the file, the next starts a new one", 0, {20000, 20000, 1}, 0, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp("ws-log-");
    const fs::path file = tmp.path() / "KELVRA.log";
    // The earlier run's bytes are all 'e', and new lines use 'a' plus their index, so any
    // surviving byte shows where it came from.
    const std::string earlier(c.initial_size, 'e');
    if (c.initial_size > 0) write_file(file, earlier);

    auto output = create_output(tmp.path());
    ASSERT_NE(output, nullptr);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      lines.push_back(line_of(c.lines[i], static_cast<char>('a' + i)));
      auto outcome = output->write(lines.back());
      EXPECT_TRUE(outcome.status.ok()) << outcome.status.error().message();
    }

    // The expected text is the first initial_kept bytes of the earlier run, followed by the kept
    // lines in order.
    std::string expected = earlier.substr(0, c.initial_kept);
    for (std::size_t i : c.lines_kept) expected += lines[i];
    const std::string actual = read_file(file);
    // Sizes are compared separately, and content through a bool, so a mismatch does not print
    // strings tens of kilobytes long.
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
    // After writes that all succeed, nothing may stay held back.
    EXPECT_EQ(output->pending_bytes(), 0u);
  }
}

// ---------------------------------------------------------------------------
// Failures of the log file

// The log file is a link to /dev/full, so every write fails for real with
// ENOSPC even for root; removing the link lets the next line create a
// regular file.
TEST_F(LoggerTest, FullDiskKeepsLinesAndWritesThemOnceTheFileWorksAgain) {
  // The link exists before the logger is built. Opening /dev/full succeeds, so registration works
  // and only the writes fail.
  fs::create_directories(log_dir_);
  fs::create_symlink("/dev/full", log_file_);
  Logger& logger = make_logger();

  logger.log(record(Level::Info, "one"));
  logger.log(record(Level::Warn, "two"));
  logger.log(record(Level::Error, "three"));

  const std::string errors = errors_.contents();
  EXPECT_EQ(count_of(errors, "Error performing logging.\n"), 3u) << errors;
  EXPECT_EQ(count_of(errors, "\tlogging error: No space left on device (os error 28)\n"), 3u);
  // The text before the second report header isolates the first report, which belongs to "one".
  EXPECT_EQ(errors.substr(0, errors.find("Error performing logging.", 1)),
            "Error performing logging.\n"
            "\tattempted to log: [2026-03-02][09:05:03][kelvra_desk_lib][INFO] one\n"
            "\trecord: Record { level: Info, target: \"kelvra_desk_lib\", message: \"one\", "
            "file: \"log_test.cpp\", line: 42 }\n"
            "\tlogging error: No space left on device (os error 28)\n");
  // The console is written regardless.
  EXPECT_EQ(split_lines(console_.contents()).size(), 3u);

  // With the link gone, the next write creates a regular file. The three held lines must reach it
  // before "four", in their original order.
  fs::remove(log_file_);
  logger.log(record(Level::Info, "four"));

  EXPECT_EQ(file_contents(),
            "[2026-03-02][09:05:03][kelvra_desk_lib][INFO] one\n"
            "[2026-03-02][09:05:03][kelvra_desk_lib][WARN] two\n"
            "[2026-03-02][09:05:03][kelvra_desk_lib][ERROR] three\n"
            "[2026-03-02][09:05:03][kelvra_desk_lib][INFO] four\n");
  // The successful write adds no report, so the error text is unchanged.
  EXPECT_EQ(errors_.contents(), errors) << "no report for the line that was written";
  EXPECT_EQ(console_.contents().size(), file_contents().size());
}

// Rotation fails for real when the log file's path has become a directory:
// unlink refuses it (EISDIR) and so does the reopen of the following line.
TEST(FileOutputFailure, FailedRotationAndReopenKeepLinesPending) {
  TempDir tmp("ws-log-");
  const fs::path file = tmp.path() / "KELVRA.log";
  // The limit is 100 bytes. The first 60-byte line is written while the file is still an ordinary
  // file.
  auto output = create_output(tmp.path(), 100);
  ASSERT_NE(output, nullptr);
  const std::string a = line_of(60, 'a'), b = line_of(60, 'b'), c = line_of(30, 'c'),
                    d = line_of(5, 'd');
  ASSERT_TRUE(output->write(a).status.ok());

  // The open descriptor follows the renamed file, so line a stays in moved.log.
  fs::rename(file, tmp.path() / "moved.log");
  fs::create_directory(file);
  // With 60 plus 60 more than 100, rotation is attempted. Its unlink fails because the path is now
  // a directory, and b is kept pending.
  auto rotated = output->write(b);  // 60 + 60 > 100: rotation, whose unlink fails
  ASSERT_FALSE(rotated.status.ok());
  EXPECT_EQ(rotated.status.error().message(), "Is a directory (os error 21)");
  auto reopened = output->write(c);  // the file stays closed; reopening fails
  ASSERT_FALSE(reopened.status.ok());
  EXPECT_EQ(reopened.status.error().message(), "Is a directory (os error 21)");
  // b and c are held back together: 60 plus 30 gives 90 bytes.
  EXPECT_EQ(output->pending_bytes(), b.size() + c.size());

  fs::remove(file);
  // Reopening now creates a fresh file. The pending 90 bytes and d's 5 fit within 100, so all
  // three lines land without another rotation.
  ASSERT_TRUE(output->write(d).status.ok());
  EXPECT_EQ(read_file(file), b + c + d);
  EXPECT_EQ(read_file(tmp.path() / "moved.log"), a);
  EXPECT_EQ(output->pending_bytes(), 0u);
}

// A file size limit for the process makes the kernel accept only part of a
// write and refuse the rest (EFBIG), a real partial write.
TEST(FileOutputFailure, PartialWriteIsNeitherLostNorDuplicated) {
  TempDir tmp("ws-log-");
  auto output = create_output(tmp.path());
  ASSERT_NE(output, nullptr);
  const std::string a = line_of(30, 'a'), b = line_of(30, 'b'), c = line_of(30, 'c');

  {
    struct sigaction ignore {
    }, old_action{};
    // Exceeding the size limit raises SIGXFSZ, which ends the process by default. Ignoring it
    // turns the overflow into an EFBIG write error.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    // With a 50-byte cap, the 30-byte line a fits. Only 20 bytes of b are accepted, leaving 10
    // unwritten, which is the pending count checked below.
    limit.rlim_cur = 50;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);

    EXPECT_TRUE(output->write(a).status.ok());
    auto partial = output->write(b);
    EXPECT_FALSE(partial.status.ok());
    EXPECT_EQ(partial.status.error().message(), "File too large (os error 27)");

    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
  }
  EXPECT_EQ(output->pending_bytes(), 10u);
  // Once the cap is lifted, b's remaining 10 bytes go out ahead of c, so b is neither cut short
  // nor written twice.
  ASSERT_TRUE(output->write(c).status.ok());
  EXPECT_EQ(read_file(tmp.path() / "KELVRA.log"), a + b + c);
}

TEST(FileOutputFailure, PendingTextIsBoundedByDroppingTheOldestLines) {
  TempDir tmp("ws-log-");
  const fs::path file = tmp.path() / "KELVRA.log";
  fs::create_symlink("/dev/full", file);
  // With 100 pending bytes and 30-byte lines, at most three lines (90 bytes) can wait, so the
  // fourth failed line starts dropping the oldest.
  auto output = create_output(tmp.path(), kMaxFileSize, 100);
  ASSERT_NE(output, nullptr);

  std::vector<std::string> lines;
  int drops_announced = 0;
  for (int i = 0; i < 10; ++i) {
    lines.push_back(line_of(30, static_cast<char>('a' + i)));
    auto outcome = output->write(lines.back());
    EXPECT_FALSE(outcome.status.ok());
    // Only the first drop of an outage reports Began, even though each later line also pushes an
    // old one out.
    if (outcome.drop == PendingDrop::Began) ++drops_announced;
    EXPECT_LE(output->pending_bytes(), 100u);
  }
  EXPECT_EQ(drops_announced, 1);

  fs::remove(file);
  lines.push_back(line_of(30, 'k'));
  auto outcome = output->write(lines.back());
  ASSERT_TRUE(outcome.status.ok());
  EXPECT_EQ(outcome.drop, PendingDrop::None) << "announced once per outage";
  EXPECT_EQ(read_file(file), lines[8] + lines[9] + lines[10]);
}

TEST_F(LoggerTest, DropOfPendingLinesIsReportedOnce) {
  fs::create_directories(log_dir_);
  fs::create_symlink("/dev/full", log_file_);
  logger_.emplace(Level::Info, create_output(log_dir_, kMaxFileSize, 200),
                  webshell::log::ConsoleFds{console_.fd(), errors_.fd()}, fixed_clock());
  // Each line is 68 bytes, so 200 bytes hold two lines and drops begin with the third.
  for (int i = 0; i < 20; ++i) logger_->log(record(Level::Info, "a line of some length"));
  const std::string errors = errors_.contents();
  // Twenty failed lines give twenty reports. The single drop announcement carries the same header,
  // which makes 21.
  EXPECT_EQ(count_of(errors, "Error performing logging.\n"), 21u);
  EXPECT_EQ(count_of(errors, "the oldest unwritten lines are dropped so that at most 200 bytes"),
            1u)
      << errors;
}

// The console and standard error are pipes whose readers are gone. Without
// care the first write would end the process with SIGPIPE.
TEST_F(LoggerTest, BrokenConsoleAndErrorPipesNeitherEndNorStopLogging) {
  int console_pipe[2], error_pipe[2];
  ASSERT_EQ(::pipe2(console_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(error_pipe, O_CLOEXEC), 0);
  // The write ends stay open for both loggers. The console's read end is closed at once, so every
  // console write gets EPIPE.
  UniqueFd console_write(console_pipe[1]), error_write(error_pipe[1]);
  ::close(console_pipe[0]);

  {
    // The error pipe keeps a reader only within this block, so the first logger's report about the
    // console has somewhere to go.
    UniqueFd error_read(error_pipe[0]);
    Logger logger(Level::Info, create_output(log_dir_), {console_write.get(), error_write.get()},
                  fixed_clock());
    logger.log(record(Level::Info, "console gone"));

    // The read blocks until the report is in the pipe. A single read of up to 4096 bytes is
    // expected to hold it.
    std::string report(4096, '\0');
    const ssize_t n = ::read(error_read.get(), report.data(), report.size());
    ASSERT_GT(n, 0);
    report.resize(static_cast<std::size_t>(n));
    EXPECT_NE(report.find("\tlogging error: Broken pipe (os error 32)\n"), std::string::npos)
        << report;
  }
  // Both pipes are broken now, yet logging must go on. This output reopens the same small file and
  // appends to it.
  Logger logger(Level::Info, create_output(log_dir_), {console_write.get(), error_write.get()},
                fixed_clock());
  logger.log(record(Level::Info, "everything gone"));

  EXPECT_EQ(file_contents(),
            "[2026-03-02][09:05:03][kelvra_desk_lib][INFO] console gone\n"
            "[2026-03-02][09:05:03][kelvra_desk_lib][INFO] everything gone\n");
}

// ---------------------------------------------------------------------------
// Concurrency

TEST_F(LoggerTest, LinesFromManyThreadsNeverMix) {
  constexpr int kThreads = 4;
  constexpr int kLinesPerThread = 400;
  // A limit of 100 times the usual one keeps rotation away. 1600 lines of about 177 bytes come to
  // roughly 283000 bytes.
  Logger& logger = make_logger(Level::Info, 100 * kMaxFileSize);
  const std::string padding(100, '.');
  {
    // The jthreads join at the end of this block, before any file is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLinesPerThread; ++i) {
          const std::string message = "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                      " " + padding + "\nsecond part";
          logger.log(record(Level::Info, message));
        }
      });
    }
  }

  const std::regex first(
      R"(\[2026-03-02\]\[09:05:03\]\[kelvra_desk_lib\]\[INFO\] thread (\d) line (\d+) \.{100})");
  for (const std::string& text : {console_.contents(), file_contents()}) {
    const std::vector<std::string> lines = split_lines(text);
    ASSERT_EQ(lines.size(), 2u * kThreads * kLinesPerThread);
    std::vector<int> next(kThreads, 0);
    // Each record spans two physical lines that must stay adjacent, which shows that a record's
    // text is written in one piece. next tracks each thread's expected line number.
    for (std::size_t i = 0; i < lines.size(); i += 2) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[i], m, first)) << lines[i];
      ASSERT_EQ(lines[i + 1], "second part");
      const int thread = std::stoi(m[1]);
      EXPECT_EQ(std::stoi(m[2]), next[thread]++) << "a thread's lines stay in its order";
    }
  }
  EXPECT_EQ(errors_.contents(), "");
}

// ---------------------------------------------------------------------------
// Per-user log directory

TEST(UserLogDir, XdgStateHomeRules) {
  TempDir tmp("ws-log-");
  const std::string home = (tmp.path() / "home").string();
  struct Case {
    const char* xdg_state_home;  // nullptr: unset
    fs::path expected;
  };
  // Only an absolute XDG_STATE_HOME is used. A relative or empty value is treated like an unset
  // one and falls back to the home directory's .local/state.
  const Case cases[] = {
      {"/var/state", "/var/state/ai.kelvra.desk"},
      {"relative/state", fs::path(home) / ".local/state/ai.kelvra.desk"},
      {"", fs::path(home) / ".local/state/ai.kelvra.desk"},
      {nullptr, fs::path(home) / ".local/state/ai.kelvra.desk"},
  };
  ScopedEnv home_env("HOME", home.c_str());
  for (const Case& c : cases) {
    // A null value unsets the variable for the duration of one case.
    ScopedEnv xdg("XDG_STATE_HOME", c.xdg_state_home);
    auto dir = webshell::user_log_dir("ai.kelvra.desk");
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    EXPECT_EQ(dir.value(), c.expected) << (c.xdg_state_home ? c.xdg_state_home : "(unset)");
  }
  // The home directory was never created, so resolving the path must not touch the disk.
  EXPECT_FALSE(fs::exists(home)) << "looking the directory up creates nothing";
}

// With HOME empty, the home directory comes from the user database. It differs per machine, so
// only the shape of the path is checked.
TEST(UserLogDir, WithoutHomeUsesTheUserDatabase) {
  ScopedEnv home("HOME", "");
  ScopedEnv xdg("XDG_STATE_HOME", nullptr);
  auto dir = webshell::user_log_dir("ai.kelvra.desk");
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  EXPECT_TRUE(dir.value().is_absolute()) << dir.value();
  EXPECT_EQ(dir.value().filename(), "ai.kelvra.desk");
  EXPECT_EQ(dir.value().parent_path().filename(), "state");
}

}  // namespace
