/*
 * Reads the arguments of a page's call, answers the call, and finds the windows and application a
 * facility works on. Args::of wraps the call's JSON body; each typed reader goes through find,
 * which treats an absent key and a null value alike, and reports failures through invalid, so
 * every argument error has the same shape. answer settles the responder with a value or an error's
 * text. lock_app, target_window and native_window reach the live application and its windows, and
 * physical_size and physical_position turn logical units into rounded pixels.
 */
#include "core_facilities/facility_support.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "app_core.h"

namespace webshell::detail {

using nlohmann::json;

// Only a JSON body is accepted; a body of raw bytes fails before any key is read.
Result<Args> Args::of(const Invoke& invoke) {
  const auto* body = std::get_if<json>(&invoke.body);
  if (!body) {
    return Error(fmt::format("invalid args for command `{}`: expected a JSON object, got bytes",
                             invoke.command));
  }
  // A null body gives an Args with no object, so every find returns nullptr and each required key
  // reports itself as missing.
  if (body->is_null()) return Args(invoke.command, nullptr);
  if (!body->is_object()) {
    return Error(fmt::format("invalid args for command `{}`: expected a JSON object, got {}",
                             invoke.command, body->type_name()));
  }
  return Args(invoke.command, body);
}

const json* Args::find(std::string_view key) const {
  if (!object_) return nullptr;
  auto it = object_->find(key);
  // A null value counts as absent, so `{"label": null}` behaves exactly like a call that omits
  // `label`.
  if (it == object_->end() || it->is_null()) return nullptr;
  return &*it;
}

Error Args::invalid(std::string_view key, std::string_view why) const {
  return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why));
}

Result<std::string> Args::string(std::string_view key) const {
  const json* value = find(key);
  // For a missing `path` in `basename` this reads "invalid args `path` for command `basename`:
  // command basename missing required key path".
  if (!value)
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  if (!value->is_string()) return invalid(key, "expected a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  // Absent or null yields an empty optional, but a present value that is not a string is an error
  // rather than being ignored.
  if (!find(key)) return std::optional<std::string>();
  auto text = string(key);
  if (!text) return text.error();
  return std::optional<std::string>(std::move(text).value());
}

Result<std::uint32_t> Args::id(std::string_view key) const {
  const json* value = find(key);
  if (!value)
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  // Negative numbers and numbers with a fractional part are not unsigned JSON numbers, so -1 and
  // 1.5 fail, as does 4294967296, which exceeds the 32-bit range.
  if (value->is_number_unsigned() &&
      value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  }
  return invalid(key, "expected a non-negative 32-bit integer");
}

Result<double> Args::number(std::string_view key) const {
  const json* value = find(key);
  if (!value)
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  // Any JSON number is accepted, integer or not, and is read as a double.
  if (!value->is_number()) return invalid(key, "expected a number");
  return value->get<double>();
}

Result<std::vector<std::string>> Args::strings(std::string_view key) const {
  const json* value = find(key);
  if (!value)
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  if (!value->is_array()) return invalid(key, "expected an array of strings");
  std::vector<std::string> out;
  for (const auto& item : *value) {
    // One non-string element fails the whole argument; an empty array yields an empty vector.
    if (!item.is_string()) return invalid(key, "expected an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

void answer(Invoke& invoke, Result<json> result) {
  if (result) {
    invoke.responder->resolve(std::move(result).value());
  } else {
    invoke.responder->reject(result.error().message());
  }
}

Result<std::shared_ptr<AppCore>> lock_app(const std::weak_ptr<AppCore>& core) {
  auto app = core.lock();
  if (!app) return Error("the application has ended");
  return app;
}

Result<WindowHandle> target_window(AppCore& core, const Invoke& invoke, const Args& args) {
  auto label = args.optional_string("label");
  if (!label) return label.error();
  // No label (absent or null) means the call is about the window that made it.
  if (!label.value()) return invoke.window;
  auto window = AppHandle(core.shared_from_this()).get_window(*label.value());
  if (!window) return Error("window not found: " + *label.value());
  return *window;
}

Result<BackendWindow*> native_window(AppCore& core, std::string_view label) {
  std::lock_guard lock(core.windows_mutex);
  auto it = core.windows.find(label);
  // A window whose entry exists but has no backend window counts as not found.
  if (it == core.windows.end() || !it->second->native) {
    return Error("window not found: " + std::string(label));
  }
  return it->second->native.get();
}

json physical_size(Size logical, double scale_factor) {
  // Rounds half away from zero: a logical width of 801 at scale 1.5 gives 1201.5 and becomes 1202.
  return {{"width", std::lround(logical.width * scale_factor)},
          {"height", std::lround(logical.height * scale_factor)}};
}

json physical_position(Position logical, double scale_factor) {
  return {{"x", std::lround(logical.x * scale_factor)},
          {"y", std::lround(logical.y * scale_factor)}};
}

Error not_supported() {
  return Error(std::string(kNotSupportedByBackend));
}

}  // namespace webshell::detail
