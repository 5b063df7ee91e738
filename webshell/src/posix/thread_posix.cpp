/*
 * Runs a function on a new pthread with a chosen stack size and blocks until it ends. The name and
 * body travel to thread_main in a heap ThreadStart, whose ownership passes to the new thread once
 * creation succeeds. thread_main names the thread before running the body.
 */
#include <pthread.h>

#include <memory>

#include "webshell/thread.h"

namespace webshell {

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  // Taking ownership here frees the start block when thread_main returns.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  set_current_thread_name(start->name);
  start->body();
  return nullptr;
}

}  // namespace

Result<void> run_on_thread_and_join(std::string name, std::size_t stack_size,
                                    std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return Error::from_errno(rc);
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { pthread_attr_destroy(attr); }
  } guard{&attr};
  if (int rc = pthread_attr_setstacksize(&attr, stack_size); rc != 0) return Error::from_errno(rc);

  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body)});
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, &thread_main, start.get()); rc != 0) {
    return Error::from_errno(rc);
  }
  // The release comes only after a successful create; on failure start still owns the block and
  // frees it.
  start.release();  // the thread owns it now
  // The join's result is not checked; success is returned once the thread has ended.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace webshell
