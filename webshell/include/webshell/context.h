#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/access.h"

namespace webshell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };

// One window of the configuration. Keys that a backend cannot honour are
// kept so that another backend can.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "about:blank";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool shadow = true;
  bool transparent = false;
  std::optional<Rgba> background_color;
  std::optional<std::string> theme;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
  bool javascript_disabled = false;
  std::optional<bool> devtools;
  std::optional<std::string> user_agent;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  std::string to_string() const;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; throws std::invalid_argument.
SemVer parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package's own name, e.g. "kelvra-desk"
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Whether pages get the page-side bridge object on `window`.
  bool global_bridge = false;
  std::string frontend_dist;
  std::string dev_url;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> external_bins;
  std::optional<std::string> csp;
  bool freeze_prototype = false;
  // Facility options, keyed by facility name (e.g. "shell": {"open": true}).
  std::map<std::string, nlohmann::json> plugins;
};

// A file built into the program, served by exact path.
struct Asset {
  std::string_view path;  // from the frontend root, with a leading '/'
  std::string_view mime_type;
  std::span<const std::uint8_t> bytes;
};

struct Icon {
  int width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

// Everything the shell needs before it can start, built once.
struct Context {
  Config config;
  PackageInfo package;
  std::span<const Asset> assets;
  Icon default_window_icon;
  AccessRules access;

  const Asset* find_asset(std::string_view path) const;
};

}  // namespace webshell
