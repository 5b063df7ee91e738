#include "webshell/async_runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "webshell/thread.h"

namespace webshell::async {
namespace {

// Enough for the few long-lived tasks the application starts (each mostly
// waiting on a queue), without idle threads to speak of.
constexpr int kWorkerCount = 2;

class Pool {
 public:
  Result<void> push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      // Workers are started lazily and, after a failed start, retried on the
      // next push: a program that never spawns a task pays for no thread.
      while (running_ < kWorkerCount) {
        try {
          std::thread(&Pool::work, this).detach();
        } catch (const std::system_error& e) {
          if (running_ == 0) return Error::from_errno(e.code().value());
          break;  // Fewer workers still run every task, only less in parallel.
        }
        ++running_;
      }
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
    return ok_result();
  }

 private:
  [[noreturn]] void work() {
    set_current_thread_name("async-worker");
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  int running_ = 0;
};

Pool& pool() {
  // Allocated once and deliberately never deleted: the workers are detached
  // and may be inside a task at exit, so no static destructor may tear down
  // the queue under them or wait for them. The pool lives until the process
  // ends.
  static Pool* const instance = new Pool;
  return *instance;
}

}  // namespace

Result<void> spawn(std::function<void()> task) {
  if (!task) return Error("async task is empty");
  return pool().push(std::move(task));
}

}  // namespace webshell::async
