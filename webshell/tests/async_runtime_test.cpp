#include "webshell/async_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <latch>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Generous bound for work that should be done at once; only there so that a
// broken runtime fails the test instead of hanging it.
constexpr auto kGiveUp = 30s;

}  // namespace

TEST(AsyncRuntime, RunsTaskOnAnotherThread) {
  std::promise<std::thread::id> ran_on;
  auto result = webshell::async::spawn([&] { ran_on.set_value(std::this_thread::get_id()); });
  ASSERT_TRUE(result.ok()) << result.error().message();
  auto future = ran_on.get_future();
  ASSERT_EQ(future.wait_for(kGiveUp), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(AsyncRuntime, RunsEveryTask) {
  constexpr int kTasks = 1000;
  std::atomic<int> runs{0};
  std::latch done(kTasks);
  auto task = [&] {
    runs.fetch_add(1);
    done.count_down();
  };
  for (int i = 0; i < kTasks; ++i) ASSERT_TRUE(webshell::async::spawn(task).ok());
  done.wait();
  EXPECT_EQ(runs.load(), kTasks);
}

// The application's one task waits on a stream for the whole run; a task
// spawned after it must still get a worker.
TEST(AsyncRuntime, BlockedTaskDoesNotStopLaterOnes) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> blocked_started;
  auto blocking = [&blocked_started, released] {
    blocked_started.set_value();
    released.wait();
  };
  ASSERT_TRUE(webshell::async::spawn(blocking).ok());
  blocked_started.get_future().wait();

  std::promise<void> later_ran;
  ASSERT_TRUE(webshell::async::spawn([&] { later_ran.set_value(); }).ok());
  EXPECT_EQ(later_ran.get_future().wait_for(kGiveUp), std::future_status::ready);
  release.set_value();
}

TEST(AsyncRuntime, RefusesEmptyTask) {
  auto result = webshell::async::spawn(nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().message().empty());
}

// Tasks are never joined: a process whose task is still running exits with
// its own status instead of waiting for the task.
TEST(AsyncRuntimeDeathTest, RunningTaskDoesNotHoldUpExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::promise<void> started;
        auto result = webshell::async::spawn([&started] {
          started.set_value();
          for (;;) std::this_thread::sleep_for(1h);
        });
        if (!result.ok()) std::exit(2);
        started.get_future().wait();
        std::exit(7);
      },
      testing::ExitedWithCode(7), "");
}
