// Real child processes write real bytes; the forwarding task turns them into
// log lines. Each case checks the exact console text.
#include <gtest/gtest.h>

#include "output_forwarding.h"
#include "support/log_capture.h"
#include "webshell/sidecar.h"

namespace {

// The environment is registered before main so that gtest sets it up ahead of every test here.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new kelvra::testing::LogEnvironment);

// Runs the forwarding task over a node script's events; returns the console.
std::string forward(const std::string& script) {
  // If spawning fails, the spawn error replaces the console text, so a failing case shows the
  // reason in its mismatch.
  std::string failure;
  std::string out = kelvra::testing::capture_console([&] {
    webshell::sidecar::Command command("/usr/bin/node");
    command.arg("-e").arg(script);
    auto spawned = command.spawn();
    if (!spawned) {
      failure = "spawn failed: " + spawned.error().message();
      return;
    }
    // Every expected text ends with the exit record, so this call has consumed the events up to
    // termination by the time it returns.
    kelvra::forward_server_output(std::move(spawned->events));
  });
  return failure.empty() ? out : failure;
}

// A clean exit with code 0 is still logged at WARN. Most cases end with this line.
const std::string kExit0 = "WARN [server] exited: TerminatedPayload { code: Some(0), signal: None }\n";

struct Case {
  const char* name;
  const char* script;
  std::string expected;
};

TEST(OutputForwarding, LineRulesAndMessages) {
  // A line keeps its own line ending and then gets the record's newline: 'a\n' becomes "INFO
  // [server] a" plus "\n\n". A piece with no line ending gets only the one newline. A \r followed
  // later by \n stays inside the line. A lone \r, followed by a 200 ms pause, ends its own record.
  const Case cases[] = {
      {"two lines in one write", "process.stdout.write('a\\nb\\n')",
       "INFO [server] a\n\nINFO [server] b\n\n" + kExit0},
      {"unterminated last piece", "process.stdout.write('done')", "INFO [server] done\n" + kExit0},
      {"line feed wins over an earlier carriage return", "process.stdout.write('x\\ry\\n')",
       "INFO [server] x\ry\n\n" + kExit0},
      {"carriage return alone ends a line",
       "process.stdout.write('progress\\r'); setTimeout(() => process.stdout.write('next\\n'), 200)",
       "INFO [server] progress\r\nINFO [server] next\n\n" + kExit0},
      {"standard error at Warn", "process.stderr.write('oops\\n')", "WARN [server] oops\n\n" + kExit0},
      {"invalid UTF-8 replaced", "process.stdout.write(Buffer.from([0x6f, 0x6b, 0xff, 0xc3, 0x21, 0x0a]))",
       "INFO [server] ok\xEF\xBF\xBD\xEF\xBF\xBD!\n\n" + kExit0},
      {"exit status", "process.stdout.write('bye\\n'); process.exitCode = 3",
       "INFO [server] bye\n\nWARN [server] exited: TerminatedPayload { code: Some(3), signal: None }\n"},
      {"death by signal", "process.kill(process.pid, 'SIGTERM'); setTimeout(() => {}, 5000)",
       "WARN [server] exited: TerminatedPayload { code: None, signal: Some(15) }\n"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case's name to any failure reported inside the loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(forward(c.script), c.expected);
  }
}

TEST(OutputForwarding, VeryLongLineIsOneRecord) {
  // A 100000-character line arrives as one record, not split into several.
  const std::string out = forward("process.stdout.write('z'.repeat(100000) + '\\n')");
  EXPECT_EQ(out, "INFO [server] " + std::string(100000, 'z') + "\n\n" + kExit0);
}

}  // namespace
