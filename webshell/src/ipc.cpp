// The page plumbing: how a page's call reaches a command and how the answer
// gets back. Every call is judged by the access rules before anything runs,
// and every call gets exactly one answer.
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_core.h"
#include "ipc_message.h"
#include "webshell/access.h"

namespace webshell::detail {

namespace {

// Script-side name of the message handler; the backend registers it.
constexpr std::string_view kPlumbingScript = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__webshell_ipc__')) return;
  var key = '@KEY@';
  var handler = window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers.webshellIpc;
  var post = handler && handler.postMessage.bind(handler);
  function encodeBytes(view) {
    var bytes = new Uint8Array(view.buffer || view, view.byteOffset || 0,
                               view.byteLength);
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!post) { reject('page calls are not available'); return; }
      var message = { key: key, cmd: cmd };
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        message.bytes = encodeBytes(args);
      } else {
        message.args = args === undefined ? {} : args;
      }
      post(JSON.stringify(message)).then(function (reply) {
        var answer = JSON.parse(reply);
        if (answer.ok) resolve(answer.payload); else reject(answer.payload);
      }, function (error) { reject(String(error && error.message || error)); });
    });
  }
  // Callbacks the native side calls back into (event listeners): the page
  // registers a function and passes its id along with a command.
  var callbacks = new Map();
  var nextCallback = 1;
  function register(fn) { var id = nextCallback++; callbacks.set(id, fn); return id; }
  function unregister(id) { callbacks.delete(id); }
  function deliver(id, payload) {
    var fn = callbacks.get(id);
    if (fn) { try { fn(payload); } catch (e) { setTimeout(function () { throw e; }); } }
  }
  Object.defineProperty(window, '__webshell_ipc__', {
    value: Object.freeze({ invoke: invoke, register: register, unregister: unregister,
                           deliver: deliver }),
    enumerable: false, writable: false, configurable: false
  });
})();)JS";

std::string random_key() {
  std::random_device device;
  std::string key;
  for (int i = 0; i < 4; ++i) key += fmt::format("{:08x}", device());
  return key;
}

std::string reply_text(bool ok, const nlohmann::json& payload) {
  return nlohmann::json{{"ok", ok}, {"payload", payload}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const std::string& AppCore::ipc_key() {
  // A secret of this process: only the plumbing placed in top-level frames
  // knows it, so a message posted by a sub-frame (another origin's iframe
  // inside a trusted page) cannot pass as the page's own call.
  static const std::string key = random_key();
  return key;
}

std::string AppCore::page_scripts_prelude() const {
  std::string script(kPlumbingScript);
  script.replace(script.find("@KEY@"), 5, ipc_key());
  return script;
}

void AppCore::handle_ipc_message(const std::shared_ptr<WindowCore>& window, const std::string& body,
                                 std::function<void(std::string)> reply) {
  auto decoded = decode_ipc_message(body, ipc_key());
  if (!decoded) {
    reply(reply_text(false, decoded.error().message()));
    return;
  }
  IpcMessage& message = decoded.value();

  // The answer may come from any thread; WebKit wants it on the main one.
  std::weak_ptr<AppCore> weak = weak_from_this();
  auto responder = std::make_shared<InvokeResponder>(
      [weak, reply = std::move(reply)](bool ok, nlohmann::json payload) {
        std::string text = reply_text(ok, payload);
        auto app = weak.lock();
        if (!app) return;
        if (app->on_main_thread()) {
          reply(std::move(text));
        } else {
          (void)app->queue.post([reply, text = std::move(text)] { reply(text); });
        }
      });

  const std::string page_url = window->native ? window->native->url() : std::string();
  // Each window holds one web view, labelled like the window.
  const AccessDecision decision =
      decide_access(context.access, message.command, window->label, window->label, page_url);
  if (decision.outcome == AccessDecision::Outcome::Refused) {
    responder->reject(refusal_message(message.command));
    return;
  }

  Invoke invoke{message.command, std::move(message.body),
                WindowHandle(shared_from_this(), window), window->label, decision.scopes,
                responder};
  dispatch(invoke);
}

void AppCore::dispatch(Invoke& invoke) {
  // A command that throws answers its call with the reason; the exception
  // must not unwind through the toolkit's event loop.
  try {
    dispatch_unguarded(invoke);
  } catch (const std::exception& e) {
    invoke.responder->reject(fmt::format("Command {} failed: {}", invoke.command, e.what()));
  }
}

void AppCore::dispatch_unguarded(Invoke& invoke) {
  const std::string key = invoke.command;
  auto not_found = [&] { invoke.responder->reject(fmt::format("Command {} not found", key)); };

  if (key == kChannelFetchCommand) {
    invoke.responder->reject("no channel data is pending");
    return;
  }
  auto plugin = split_plugin_command(key);
  if (!plugin) {
    if (!invoke_handler || invoke_handler(invoke) == Handled::No) not_found();
    return;
  }
  for (auto& component : components) {
    if (component.name != plugin->first) continue;
    invoke.command = plugin->second;
    if (!component.on_command || component.on_command(invoke) == Handled::No) not_found();
    return;
  }
  not_found();
}

}  // namespace webshell::detail
