#include "webshell/sidecar.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sidecar/line_reader.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "webshell/unique_fd.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace webshell::sidecar {

// Readable failure messages for event comparisons.
void PrintTo(const CommandEvent& event, std::ostream* os) {
  static const char* const kKinds[] = {"Stdout", "Stderr", "Error", "Terminated"};
  *os << kKinds[static_cast<int>(event.kind)] << "(";
  if (event.kind == CommandEvent::Kind::Terminated) {
    *os << event.terminated.debug();
  } else {
    *os << ::testing::PrintToString(event.data);
  }
  *os << ")";
}

void PrintTo(const TerminatedPayload& payload, std::ostream* os) {
  *os << payload.debug();
}

}  // namespace webshell::sidecar

namespace {

using webshell::sidecar::Command;
using webshell::sidecar::CommandEvent;
using webshell::sidecar::Spawned;
using webshell::sidecar::TerminatedPayload;
using Kind = CommandEvent::Kind;
using webshell::testing::ScopedEnv;
using webshell::testing::TempDir;

constexpr const char* kNode = "/usr/bin/node";
constexpr const char* kFixture = KD_SOURCE_DIR "/webshell/tests/fixtures/sidecar_child.js";
constexpr const char* kMissingFile = "No such file or directory (os error 2)";

TerminatedPayload exited(int code) {
  return {code, std::nullopt};
}
TerminatedPayload signalled(int signal) {
  return {std::nullopt, signal};
}

CommandEvent stdout_line(std::string bytes) {
  return {Kind::Stdout, std::move(bytes), {}};
}
CommandEvent terminated(TerminatedPayload payload) {
  return {Kind::Terminated, {}, payload};
}

// The fixture child running `script` (see fixtures/sidecar_child.js).
Command node_script(std::string script) {
  Command command(kNode);
  command.arg(kFixture).arg(std::move(script));
  return command;
}

Spawned spawn_ok(const Command& command) {
  auto spawned = command.spawn();
  if (!spawned) {
    ADD_FAILURE() << "spawn failed: " << spawned.error().message();
    std::abort();
  }
  return std::move(spawned).value();
}

enum class AckLines { kNo, kYes };

// Every event until the stream closes. With AckLines::kYes a line is sent
// to the child's standard input for every line received, which the
// fixture's ack() waits for.
std::vector<CommandEvent> drain(Spawned& spawned, AckLines ack = AckLines::kNo) {
  std::vector<CommandEvent> events;
  while (auto event = spawned.events.recv()) {
    if (ack == AckLines::kYes && (event->kind == Kind::Stdout || event->kind == Kind::Stderr)) {
      // The child may already be gone; a broken pipe is expected then.
      (void)spawned.child.write("go\n");
    }
    events.push_back(std::move(*event));
  }
  return events;
}

struct SplitEvents {
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<std::string> errors;
  std::optional<TerminatedPayload> end;
  bool end_is_last = false;
};

// The two streams are read independently, so only the order within each
// stream and the position of Terminated are fixed.
SplitEvents split(const std::vector<CommandEvent>& events) {
  SplitEvents split;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const CommandEvent& e = events[i];
    switch (e.kind) {
      case Kind::Stdout:
        split.out.push_back(e.data);
        break;
      case Kind::Stderr:
        split.err.push_back(e.data);
        break;
      case Kind::Error:
        split.errors.push_back(e.data);
        break;
      case Kind::Terminated:
        EXPECT_FALSE(split.end.has_value()) << "second Terminated event";
        split.end = e.terminated;
        split.end_is_last = i + 1 == events.size();
        break;
    }
  }
  return split;
}

std::string repeat(char c, std::size_t n) {
  return std::string(n, c);
}

// --- Line mode over real processes -----------------------------------------

struct LineModeCase {
  const char* name;
  std::string script;
  std::vector<std::string> out;
  std::vector<std::string> err;
  TerminatedPayload end;
};

std::vector<std::string> numbered(const char* prefix, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i) + "\n");
  return lines;
}

class LineMode : public ::testing::TestWithParam<LineModeCase> {};

TEST_P(LineMode, DeliversEachStreamsLinesThenTerminated) {
  const LineModeCase& c = GetParam();
  Spawned spawned = spawn_ok(node_script(c.script));
  SplitEvents events = split(drain(spawned, AckLines::kYes));
  EXPECT_EQ(events.out, c.out);
  EXPECT_EQ(events.err, c.err);
  EXPECT_TRUE(events.errors.empty());
  EXPECT_EQ(events.end, c.end);
  EXPECT_TRUE(events.end_is_last) << "Terminated must follow every line";
}

INSTANTIATE_TEST_SUITE_P(
    Sidecar, LineMode,
    ::testing::Values(
        LineModeCase{"TwoLinesInOneWrite", "out('a\\nb\\n')", {"a\n", "b\n"}, {}, exited(0)},
        LineModeCase{"UnterminatedPieceAtExit", "out('done')", {"done"}, {}, exited(0)},
        LineModeCase{"NothingWrittenNoLine", "", {}, {}, exited(0)},
        LineModeCase{
            "EmptyLinesKeepTheirTerminators", "out('\\n\\r\\n')", {"\n", "\r\n"}, {}, exited(0)},
        // A line feed anywhere in the buffered data wins over an earlier
        // carriage return.
        LineModeCase{
            "LineFeedWinsOverCarriageReturn", "out('x\\ry\\n')", {"x\ry\n"}, {}, exited(0)},
        LineModeCase{"CarriageReturnWhenNoLineFeedBuffered",
                     "out('a\\rb\\nc\\rd')",
                     {"a\rb\n", "c\r", "d"},
                     {},
                     exited(0)},
        // ack() holds the second write back until the first line has been
        // received, so the carriage return is alone in the buffer.
        LineModeCase{"ProgressThenLaterLine",
                     "out('progress\\r'); ack(); out('next\\n')",
                     {"progress\r", "next\n"},
                     {},
                     exited(0)},
        LineModeCase{"PiecesGatheredAcrossWrites",
                     "out('abc'); sleep(50); out('def\\n')",
                     {"abcdef\n"},
                     {},
                     exited(0)},
        LineModeCase{"LineFarLongerThanTheBuffer",
                     "out('x'.repeat(100000) + '\\n')",
                     {repeat('x', 100000) + "\n"},
                     {},
                     exited(0)},
        LineModeCase{"InvalidUtf8DeliveredRaw",
                     "out(Buffer.from([0x66, 0x80, 0xff, 0xe2, 0x82, 0x0a]))",
                     {"f\x80\xff\xe2\x82\n"},
                     {},
                     exited(0)},
        LineModeCase{"ExitStatusAfterAllLines",
                     "out('one\\n'); out('two'); process.exitCode = 3",
                     {"one\n", "two"},
                     {},
                     exited(3)},
        LineModeCase{"KilledBySignal",
                     "out('bye\\n'); process.kill(process.pid, 'SIGTERM')",
                     {"bye\n"},
                     {},
                     signalled(SIGTERM)},
        LineModeCase{"StderrLinesAsStderr",
                     "err('warn\\n'); err('oops')",
                     {},
                     {"warn\n", "oops"},
                     exited(0)},
        LineModeCase{"TerminatedAfterBothStreams",
                     "for (let i = 0; i < 500; i++) { out('o' + i + '\\n'); err('e' + i + '\\n') }",
                     numbered("o", 500), numbered("e", 500), exited(0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SidecarEvents, SlowReceiverGetsEveryLineInOrder) {
  // Far more than a pipe holds, so the child blocks on full pipes while the
  // receiver dawdles; nothing may be dropped.
  constexpr int kLines = 20000;
  constexpr int kSlowEvents = 100;
  Spawned spawned =
      spawn_ok(node_script("for (let i = 0; i < 20000; i++) out('line ' + i + '\\n')"));
  std::vector<CommandEvent> events;
  while (auto event = spawned.events.recv()) {
    if (events.size() < kSlowEvents) std::this_thread::sleep_for(2ms);
    events.push_back(std::move(*event));
  }
  SplitEvents split_events = split(events);
  EXPECT_EQ(split_events.out, numbered("line ", kLines));
  EXPECT_EQ(split_events.end, exited(0));
  EXPECT_TRUE(split_events.end_is_last);
}

TEST(SidecarEvents, DroppedReceiverNeverBlocksTheChild) {
  // Megabytes of output with nobody listening: the facility must keep
  // draining the pipes so the child can finish and be reaped.
  Spawned spawned = spawn_ok(node_script(
      "const line = 'y'.repeat(99) + '\\n'; for (let i = 0; i < 30000; i++) out(line)"));
  const pid_t pid = static_cast<pid_t>(spawned.child.pid());
  { auto discard = std::move(spawned.events); }

  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(::kill(pid, 0), 0) << "child " << pid << " was never reaped";
}

TEST(SidecarEvents, StreamClosesAfterTerminated) {
  Spawned spawned = spawn_ok(node_script("out('x\\n')"));
  EXPECT_EQ(spawned.events.recv(), stdout_line("x\n"));
  EXPECT_EQ(spawned.events.recv(), terminated(exited(0)));
  EXPECT_EQ(spawned.events.recv(), std::nullopt);
  EXPECT_EQ(spawned.events.recv(), std::nullopt);
}

// --- Standard input and the child handle -----------------------------------

TEST(SidecarChild, ReleasingTheChildEndsItsInput) {
  Spawned spawned = spawn_ok(node_script("out('eof after ' + JSON.stringify(input()) + '\\n')"));
  ASSERT_TRUE(spawned.child.write("ping\n").ok());
  { auto release = std::move(spawned.child); }
  EXPECT_EQ(drain(spawned),
            (std::vector{stdout_line("eof after \"ping\\n\"\n"), terminated(exited(0))}));
}

TEST(SidecarChild, LaterChildrenDoNotHoldAnEarlierChildsInput) {
  // If the second child inherited the first one's stdin write end, the first
  // would never see end of input and this test would hang.
  Spawned first = spawn_ok(node_script("input(); out('eof\\n')"));
  Spawned bystander = spawn_ok(node_script("out('up\\n'); setInterval(() => {}, 1000)"));
  EXPECT_EQ(bystander.events.recv(), stdout_line("up\n"));
  { auto release = std::move(first.child); }
  EXPECT_EQ(drain(first), (std::vector{stdout_line("eof\n"), terminated(exited(0))}));
  ASSERT_TRUE(bystander.child.kill().ok());
  EXPECT_EQ(drain(bystander), std::vector{terminated(signalled(SIGKILL))});
}

TEST(SidecarChild, ReleasingTheChildLeavesTheProcessRunning) {
  Spawned spawned = spawn_ok(node_script("input(); out('eof\\n'); setInterval(() => {}, 1000)"));
  const pid_t pid = static_cast<pid_t>(spawned.child.pid());
  { auto release = std::move(spawned.child); }
  // The child saw end of input after the release and is still there to
  // answer our own signal, which is the one it dies of.
  EXPECT_EQ(spawned.events.recv(), stdout_line("eof\n"));
  EXPECT_EQ(::kill(pid, 0), 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(drain(spawned), std::vector{terminated(signalled(SIGTERM))});
}

TEST(SidecarChild, KillEndsTheProcessAndIsHarmlessAfterwards) {
  Spawned spawned = spawn_ok(node_script("out('up\\n'); setInterval(() => {}, 1000)"));
  EXPECT_EQ(spawned.events.recv(), stdout_line("up\n"));
  ASSERT_TRUE(spawned.child.kill().ok());
  EXPECT_EQ(drain(spawned), std::vector{terminated(signalled(SIGKILL))});
  // Reaped by now: the id may belong to someone else and is left alone.
  EXPECT_TRUE(spawned.child.kill().ok());
}

TEST(SidecarChild, WriteToAnEndedProcessIsAnErrorNotASignal) {
  // Without protection the write would raise SIGPIPE and end this test.
  Spawned spawned = spawn_ok(node_script(""));
  EXPECT_EQ(drain(spawned), std::vector{terminated(exited(0))});
  auto written = spawned.child.write("too late\n");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "Broken pipe (os error 32)");
}

// --- How the process is started --------------------------------------------

TEST(SidecarCommand, WorkingDirectoryIsHonoured) {
  TempDir dir("ws-sidecar-");
  Command command = node_script("out(process.cwd() + '\\n')");
  command.current_dir(dir.path());
  Spawned spawned = spawn_ok(command);
  EXPECT_EQ(drain(spawned), (std::vector{stdout_line(fs::canonical(dir.path()).string() + "\n"),
                                         terminated(exited(0))}));
}

TEST(SidecarCommand, EnvironmentIsInheritedWithSetVariablesReplaced) {
  ScopedEnv port("PORT", "1234");
  ScopedEnv node_env("NODE_ENV", "development");
  ScopedEnv hostname("HOSTNAME", "somewhere");
  ScopedEnv kept("KD_SIDECAR_KEPT", "kept = value\twith tab");

  // env -0 lists the environment exactly as the program received it,
  // duplicates included, one NUL-terminated entry each.
  Command command("/usr/bin/env");
  command.arg("-0").env("NODE_ENV", "production").env("PORT", "47831").env("HOSTNAME", "127.0.0.1");
  auto output = command.output();
  ASSERT_TRUE(output.ok()) << output.error().message();

  std::multimap<std::string, std::string> child;
  std::string_view rest = output->stdout_bytes;
  while (!rest.empty()) {
    std::string_view entry = rest.substr(0, rest.find('\0'));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    auto eq = entry.find('=');
    child.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }

  std::multimap<std::string, std::string> expected;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    auto eq = entry.find('=');
    expected.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  expected.erase("NODE_ENV");
  expected.erase("PORT");
  expected.erase("HOSTNAME");
  expected.emplace("NODE_ENV", "production");
  expected.emplace("PORT", "47831");
  expected.emplace("HOSTNAME", "127.0.0.1");
  EXPECT_EQ(child, expected);
  EXPECT_EQ(child.count("KD_SIDECAR_KEPT"), 1u);
}

struct SpawnFailureCase {
  const char* name;
  Command command;
};

Command in_missing_directory() {
  Command command(kNode);
  command.arg("-e").arg("").current_dir("/nonexistent/kd-no-such-dir");
  return command;
}

class SpawnFailure : public ::testing::TestWithParam<SpawnFailureCase> {};

TEST_P(SpawnFailure, IsReportedAsTheOperatingSystemsError) {
  const Command& command = GetParam().command;
  auto spawned = command.spawn();
  ASSERT_FALSE(spawned.ok());
  EXPECT_EQ(spawned.error().message(), kMissingFile);
  auto output = command.output();
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().message(), kMissingFile);
}

INSTANTIATE_TEST_SUITE_P(
    Sidecar, SpawnFailure,
    ::testing::Values(
        SpawnFailureCase{"MissingProgram", Command("/nonexistent/kd-no-such-program")},
        SpawnFailureCase{"MissingProgramOnPath", Command("kd-no-such-program-on-path")},
        SpawnFailureCase{"MissingWorkingDirectory", in_missing_directory()}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Run to completion ------------------------------------------------------

TEST(SidecarOutput, CollectsBothStreamsAndTheStatus) {
  // Both streams well beyond a pipe's capacity, standard error first: a
  // collector that read one stream after the other would deadlock.
  auto output = node_script(
                    "input(); err('e'.repeat(200000)); out('o'.repeat(200000) + '\\n'); "
                    "process.exitCode = 4")
                    .output();
  ASSERT_TRUE(output.ok()) << output.error().message();
  EXPECT_EQ(output->status, exited(4));
  EXPECT_EQ(output->stdout_bytes, repeat('o', 200000) + "\n");
  EXPECT_EQ(output->stderr_bytes, repeat('e', 200000));
}

TEST(TerminatedPayloadDebug, NamesBothFieldsInOrder) {
  EXPECT_EQ(exited(3).debug(), "TerminatedPayload { code: Some(3), signal: None }");
  EXPECT_EQ(signalled(15).debug(), "TerminatedPayload { code: None, signal: Some(15) }");
}

// --- Line splitting at the buffer's edges ------------------------------------
//
// These cases depend on what a single read returns, so they run on a pipe
// filled before reading starts, where the reader's 8192-byte reads see
// exactly the bytes written.

struct SplitCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

class LineSplitting : public ::testing::TestWithParam<SplitCase> {};

std::vector<std::string> read_all_lines(webshell::sidecar::detail::LineReader& reader) {
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.next_line();
    EXPECT_TRUE(line.ok());
    if (!line.ok() || !line.value()) return lines;
    lines.push_back(std::move(*line.value()));
  }
}

TEST_P(LineSplitting, MatchesTheBufferedData) {
  const SplitCase& c = GetParam();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  webshell::UniqueFd read_end(fds[0]);
  webshell::UniqueFd write_end(fds[1]);
  ASSERT_LT(c.input.size(), 65536u) << "must fit the pipe";
  ASSERT_EQ(::write(write_end.get(), c.input.data(), c.input.size()),
            static_cast<ssize_t>(c.input.size()));
  write_end.reset();
  webshell::sidecar::detail::LineReader reader(read_end.get());
  EXPECT_EQ(read_all_lines(reader), c.lines);
}

constexpr std::size_t kBuffer = webshell::sidecar::detail::LineReader::kBufferSize;

INSTANTIATE_TEST_SUITE_P(Sidecar, LineSplitting,
                         ::testing::Values(SplitCase{"Empty", "", {}},
                                           SplitCase{"LoneCarriageReturns", "\r\r", {"\r", "\r"}},
                                           // The line feed is the buffer's last byte, so it is
                                           // buffered together with the carriage return and wins.
                                           SplitCase{"LineFeedInSameFill",
                                                     "a\r" + repeat('b', kBuffer - 3) + "\n",
                                                     {"a\r" + repeat('b', kBuffer - 3) + "\n"}},
                                           // One byte more and the line feed is not buffered yet.
                                           SplitCase{"LineFeedInNextFill",
                                                     "a\r" + repeat('b', kBuffer - 2) + "\n",
                                                     {"a\r", repeat('b', kBuffer - 2) + "\n"}},
                                           SplitCase{"UnterminatedAcrossFills",
                                                     repeat('z', 3 * kBuffer + 5),
                                                     {repeat('z', 3 * kBuffer + 5)}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineSplitting, CarriageReturnDependsOnWhatIsBuffered) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  webshell::UniqueFd read_end(fds[0]);
  webshell::UniqueFd write_end(fds[1]);
  webshell::sidecar::detail::LineReader reader(read_end.get());

  ASSERT_EQ(::write(write_end.get(), "progress\r", 9), 9);
  auto first = reader.next_line();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), "progress\r");
  ASSERT_EQ(::write(write_end.get(), "next\n", 5), 5);
  write_end.reset();
  EXPECT_EQ(read_all_lines(reader), std::vector<std::string>{"next\n"});
}

}  // namespace
