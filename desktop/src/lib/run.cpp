/*
 * Assembles the desktop application and hands it the main thread. run() registers the shell
 * facility, the command handler, the page-load hook and the setup hook on a builder. It then
 * builds the generated context on a separate large-stack thread and passes that context to the
 * builder's run loop. Both outcomes of builder.run lead to fatal, with setup failures and later
 * failures reported under different messages.
 */
#include "run.h"

#include <exception>
#include <optional>
#include <string>

#include "fatal.h"
#include "generated_context.h"
#include "script_errors.h"
#include "server_launch.h"
#include "webshell/app.h"
#include "webshell/shell_facility.h"
#include "webshell/thread.h"

namespace kelvra {

namespace {

// 8 MiB, the size named in the failure message below.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "gen-app-context";

// The context is large (embedded files, tables); it is built on a thread of
// its own with a generous stack, never on the main thread.
webshell::Context build_context() {
  // Filled on the worker thread and read here only after run_on_thread_and_join has joined it.
  std::optional<webshell::Context> context;
  std::string failure;
  auto started = webshell::run_on_thread_and_join(kContextThreadName, kContextThreadStack, [&] {
    try {
      context = kelvra_generated_context();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error().debug());
  if (!context) fatal("the generated application context failed during creation: " + failure);
  // The context holds a value here because a missing one ended in fatal above.
  return std::move(*context);
}

}  // namespace

void run() {
  webshell::Builder builder;
  builder.component(webshell::shell_facility());
  builder.invoke_handler(&handle_command);
  builder.on_page_load(&on_page_load);
  builder.setup(&setup_desktop);

  webshell::Context context = build_context();

  webshell::RunFailure failure = builder.run(std::move(context));
  if (failure.stage == webshell::RunFailure::Stage::Setup) {
    fatal("Failed to setup app: " + failure.error.message());
  }
  fatal("error while running KELVRA application: " + failure.error.debug());
}

}  // namespace kelvra
