/*
 * Registers a "shell" component that lets pages open addresses and run executables that sit in the
 * application's own directory. Setup reads the shell plugin's "open" setting and picks an opener,
 * and it fills a slot that the command and event callbacks share. Commands go through handle.
 * Spawn and execute build their process with scoped_command, which refuses anything the invoke's
 * scopes do not admit. Spawned children are kept in a mutex-guarded map keyed by process id, so
 * later kill and stdin_write calls can reach them. A background task removes each entry when that
 * child's event stream closes, and the exit event kills whatever children remain.
 */
#include "webshell/shell_facility.h"

#include <map>
#include <memory>
#include <mutex>
#include <regex>

#include <fmt/format.h>

#include "webshell/async_runtime.h"
#include "webshell/sidecar.h"
#include "webshell/utf8.h"

namespace webshell {

// Installed as the component's init script. The click listener walks up from the clicked element
// to the nearest anchor. Only anchors with target _blank whose href starts with one of the four
// listed schemes go to the open command, with navigation prevented. Any other anchor ends the walk
// unchanged. When the document is still loading, the listener is added on DOMContentLoaded.
const char* const kLinkOpenerScript = R"JS((function () {
  function openLinks() {
    if (!document.body) return;
    document.body.addEventListener('click', function (e) {
      var target = e.target;
      while (target != null) {
        if (target.matches && target.matches('a')) {
          if (target.href &&
              ['http://', 'https://', 'mailto:', 'tel:'].some(function (v) {
                return target.href.startsWith(v);
              }) &&
              target.target === '_blank') {
            var ipc = window.__webshell_ipc__;
            if (ipc) ipc.invoke('plugin:shell|open', { path: target.href }).catch(function () {});
            e.preventDefault();
          }
          break;
        }
        target = target.parentElement;
      }
    });
  }
  if (document.readyState === 'complete' || document.readyState === 'interactive') {
    openLinks();
  } else {
    window.addEventListener('DOMContentLoaded', openLinks, true);
  }
})();)JS";

namespace {

using nlohmann::json;

// What the facility holds once its setup has run.
struct ShellState {
  // Stays JSON null when the config has no shell object, and open_allowed then refuses every
  // address.
  json open_option;
  // Either the caller's opener or app.open_uri, chosen once in setup.
  std::function<Result<void>(const std::string&)> opener;
  // Guards children, which handle, each drain task and the exit handler all touch.
  std::mutex mutex;
  // Processes started by pages, by process id. The application's own
  // processes are never entered here.
  std::map<std::uint32_t, sidecar::Child> children;
};

// Returns nullptr unless the body holds JSON and that JSON is an object, so callers can index it
// without further checks.
const json* object_arg(const Invoke& invoke) {
  const auto* body = std::get_if<json>(&invoke.body);
  return body && body->is_object() ? body : nullptr;
}

// A present but non-string value counts as missing: for {"path": 5}, the "path" key gives nullopt.
std::optional<std::string> string_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Whether one scope entry admits running `program` (as a sidecar or not)
// with `args`.
bool scope_entry_admits(const json& entry, const std::string& program, bool sidecar,
                        const std::vector<std::string>& args) {
  if (!entry.is_object()) return false;
  if (entry.value("name", std::string()) != program) return false;
  if (entry.value("sidecar", false) != sidecar) return false;
  // A missing "args" reads as false. With false, only a call with no arguments is admitted; with
  // true, any arguments are admitted.
  const json allowed = entry.value("args", json(false));
  if (allowed.is_boolean()) return allowed.get<bool>() || args.empty();
  // Each position needs its own rule: ["-v", {"validator": "\\d+"}] admits ["-v", "42"] but
  // refuses ["-v"] and ["-v", "4a"].
  if (!allowed.is_array() || allowed.size() != args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const json& rule = allowed[i];
    if (rule.is_string()) {
      if (rule.get<std::string>() != args[i]) return false;
    } else if (rule.is_object() && rule.contains("validator") && rule["validator"].is_string()) {
      try {
        // regex_match has to cover the whole argument, so "\\d+" refuses "42x".
        if (!std::regex_match(args[i], std::regex(rule["validator"].get<std::string>()))) return false;
      } catch (const std::regex_error&) {
        // A validator that does not compile refuses the argument instead of throwing.
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

// A deny entry matches on name alone, ignoring the sidecar flag and the arguments, and it wins
// over allow entries in every scope. With no scopes, or no admitting allow entry, the answer is
// false.
bool scopes_admit(const std::vector<CommandScope>& scopes, const std::string& program, bool sidecar,
                  const std::vector<std::string>& args) {
  bool allowed = false;
  for (const auto& scope : scopes) {
    for (const auto& entry : scope.deny) {
      if (entry.is_object() && entry.value("name", std::string()) == program) return false;
    }
    for (const auto& entry : scope.allow) {
      if (scope_entry_admits(entry, program, sidecar, args)) allowed = true;
    }
  }
  return allowed;
}

// The command a spawn or execute call asks for, once the scopes admit it.
Result<sidecar::Command> scoped_command(const Invoke& invoke) {
  const json* args = object_arg(invoke);
  if (!args) return Error("invalid args for command: expected an object");
  auto program = string_arg(*args, "program");
  if (!program) return Error("invalid args for command: missing required key program");
  std::vector<std::string> argv;
  // "args" may be absent or null (no arguments), a single string (one argument), or an array made
  // only of strings.
  if (auto it = args->find("args"); it != args->end() && !it->is_null()) {
    if (it->is_string()) {
      argv.push_back(it->get<std::string>());
    } else if (it->is_array()) {
      for (const auto& a : *it) {
        if (!a.is_string()) return Error("invalid args for command: args must be strings");
        argv.push_back(a.get<std::string>());
      }
    } else {
      return Error("invalid args for command: args must be strings");
    }
  }
  // Options that are not an object are treated as empty, so "sidecar" falls back to false.
  json options = args->value("options", json::object());
  if (!options.is_object()) options = json::object();
  const bool sidecar = options.value("sidecar", false);

  if (!scopes_admit(invoke.scopes, *program, sidecar, argv)) {
    return Error(fmt::format("program not allowed on the configured shell scope: {}", *program));
  }
  // Non-sidecar programs are not admitted by any scope form this facility
  // knows, so only sidecars get this far.
  auto command = sidecar::Command::sidecar(*program);
  if (!command) return command.error();
  for (auto& a : argv) command->arg(std::move(a));
  if (auto cwd = string_arg(options, "cwd")) command->current_dir(*cwd);
  // Only string values become environment entries; others are skipped silently.
  if (auto env = options.find("env"); env != options.end() && env->is_object()) {
    for (const auto& [name, value] : env->items()) {
      if (value.is_string()) command->env(name, value.get<std::string>());
    }
  }
  return std::move(command).value();
}

// Only an unsigned JSON number is taken, so -1 and 3.5 both give nullopt.
std::optional<std::uint32_t> pid_arg(const Invoke& invoke) {
  const json* args = object_arg(invoke);
  if (!args) return std::nullopt;
  auto it = args->find("pid");
  if (it == args->end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint32_t>();
}

Handled handle(const std::shared_ptr<ShellState>& state, Invoke& invoke) {
  auto& responder = *invoke.responder;
  // The slot is empty until setup has run.
  if (!state) {
    responder.reject("the shell facility is not set up");
    return Handled::Yes;
  }
  const std::string& command = invoke.command;

  if (command == "open") {
    const json* args = object_arg(invoke);
    auto path = args ? string_arg(*args, "path") : std::nullopt;
    if (!path) {
      responder.reject("invalid args `path` for command `open`: missing required key path");
    } else if (args->contains("with") && !(*args)["with"].is_null()) {
      responder.reject("opening with a named program is not supported");
    } else if (!open_allowed(state->open_option, *path)) {
      responder.reject(fmt::format("Not allowed to open path {}", *path));
    } else if (auto opened = state->opener(*path); !opened) {
      responder.reject(opened.error().message());
    } else {
      responder.resolve(nullptr);
    }
    return Handled::Yes;
  }

  if (command == "spawn") {
    auto cmd = scoped_command(invoke);
    if (!cmd) {
      responder.reject(cmd.error().message());
      return Handled::Yes;
    }
    auto spawned = cmd->spawn();
    if (!spawned) {
      responder.reject(spawned.error().message());
      return Handled::Yes;
    }
    // Read before the Child is moved into the map.
    const std::uint32_t pid = spawned->child.pid();
    {
      std::lock_guard lock(state->mutex);
      state->children.emplace(pid, std::move(spawned->child));
    }
    // Nothing here streams events back to the page, but the pipes must keep
    // draining so the process never blocks on a full one.
    auto events = std::make_shared<sidecar::EventReceiver>(std::move(spawned->events));
    // The task holds both the receiver and the state. recv returns nullopt only after every sender
    // is gone, which is after Terminated has been sent. The pid's entry is then dropped, and with
    // it the stdin write end.
    if (auto task = async::spawn([events, state, pid] {
          while (events->recv()) {
          }
          std::lock_guard lock(state->mutex);
          state->children.erase(pid);
        });
        !task) {
      responder.reject(task.error().message());
      return Handled::Yes;
    }
    // The pid is what the page later passes to kill and stdin_write.
    responder.resolve(pid);
    return Handled::Yes;
  }

  if (command == "execute") {
    auto cmd = scoped_command(invoke);
    if (!cmd) {
      responder.reject(cmd.error().message());
      return Handled::Yes;
    }
    // The process runs to completion off the main thread; the answer is
    // posted back when it ends.
    auto shared = std::make_shared<sidecar::Command>(std::move(cmd).value());
    auto reply = invoke.responder;
    if (auto task = async::spawn([shared, reply] {
          auto output = shared->output();
          if (!output) {
            reply->reject(output.error().message());
            return;
          }
          // Missing fields become null. Output bytes go through lossy_utf8, so invalid UTF-8 still
          // produces a string.
          json result = {{"code", output->status.code ? json(*output->status.code) : json(nullptr)},
                         {"signal", output->status.signal ? json(*output->status.signal) : json(nullptr)},
                         {"stdout", lossy_utf8(output->stdout_bytes)},
                         {"stderr", lossy_utf8(output->stderr_bytes)}};
          reply->resolve(std::move(result));
        });
        !task) {
      responder.reject(task.error().message());
    }
    return Handled::Yes;
  }

  if (command == "kill" || command == "stdin_write") {
    auto pid = pid_arg(invoke);
    if (!pid) {
      responder.reject(fmt::format("invalid args `pid` for command `{}`: expected a process id", command));
      return Handled::Yes;
    }
    // The lock is held for the lookup and for the kill or write that follows, so the exit handler
    // cannot take the entry in between.
    std::lock_guard lock(state->mutex);
    auto it = state->children.find(*pid);
    if (it == state->children.end()) {
      responder.reject(fmt::format("process {} was not started through the shell", *pid));
      return Handled::Yes;
    }
    if (command == "kill") {
      auto killed = it->second.kill();
      // The entry is dropped whether or not the signal was sent. The drain task's later erase then
      // finds nothing.
      state->children.erase(it);
      if (!killed) {
        responder.reject(killed.error().message());
        return Handled::Yes;
      }
    } else {
      // pid_arg succeeded only for an object body, so args is not null here.
      const json* args = object_arg(invoke);
      std::string bytes;
      auto buffer = args->find("buffer");
      // A string is written as its raw bytes; an array must hold values from 0 to 255, so [104,
      // 105] writes "hi".
      if (buffer != args->end() && buffer->is_string()) {
        bytes = buffer->get<std::string>();
      } else if (buffer != args->end() && buffer->is_array()) {
        for (const auto& b : *buffer) {
          if (!b.is_number_unsigned() || b.get<unsigned>() > 255) {
            responder.reject("invalid args `buffer` for command `stdin_write`: expected bytes");
            return Handled::Yes;
          }
          bytes.push_back(static_cast<char>(b.get<unsigned>()));
        }
      } else {
        responder.reject("invalid args `buffer` for command `stdin_write`: expected bytes");
        return Handled::Yes;
      }
      if (auto written = it->second.write(bytes); !written) {
        responder.reject(written.error().message());
        return Handled::Yes;
      }
    }
    responder.resolve(nullptr);
    return Handled::Yes;
  }
  // No tells the caller that another component may take this command.
  return Handled::No;
}

}  // namespace

// true selects kDefaultOpenPattern, a string is used as an ECMAScript pattern, and any other value
// refuses. regex_search accepts a match anywhere in the address unless the pattern is anchored. A
// pattern that does not compile refuses.
bool open_allowed(const json& open_option, const std::string& address) {
  std::string pattern;
  if (open_option.is_boolean() && open_option.get<bool>()) {
    pattern = kDefaultOpenPattern;
  } else if (open_option.is_string()) {
    pattern = open_option.get<std::string>();
  } else {
    return false;
  }
  try {
    return std::regex_search(address, std::regex(pattern, std::regex::ECMAScript));
  } catch (const std::regex_error&) {
    return false;
  }
}

Component shell_facility(ShellOptions options) {
  // A shared slot, so that on_command and on_event, which are created now, see the state that
  // setup installs later.
  auto state = std::make_shared<std::shared_ptr<ShellState>>();
  Component component;
  component.name = "shell";
  component.init_script = kLinkOpenerScript;
  component.setup = [state, options](const AppHandle& app) -> Result<void> {
    auto s = std::make_shared<ShellState>();
    const auto& plugins = app.context().config.plugins;
    if (auto it = plugins.find("shell"); it != plugins.end() && it->second.is_object()) {
      s->open_option = it->second.value("open", json(false));
    }
    // The default opener captures the app handle by value.
    s->opener = options.opener ? options.opener
                               : [app](const std::string& address) { return app.open_uri(address); };
    *state = std::move(s);
    return {};
  };
  component.on_command = [state](Invoke& invoke) { return handle(*state, invoke); };
  component.on_event = [state](const AppHandle&, const AppEvent& event) {
    // Only Exit is acted on. The children are swapped out under the lock and killed after it is
    // released, and kill failures are ignored.
    if (event.kind != AppEventKind::Exit || !*state) return;
    std::map<std::uint32_t, sidecar::Child> taken;
    {
      std::lock_guard lock((*state)->mutex);
      taken.swap((*state)->children);
    }
    for (auto& [pid, child] : taken) (void)child.kill();
  };
  return component;
}

}  // namespace webshell
