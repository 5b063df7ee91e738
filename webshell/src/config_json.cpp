/*
 * Turns a parsed JSON configuration document into Config and PackageInfo values, throwing
 * std::invalid_argument for a key a section does not know, a bad version string, a duplicate
 * window label, an unknown title bar style or a malformed background color. Each section is first
 * passed through check_keys, and then the read helpers copy its fields, so a missing or null key
 * leaves the default of the target struct in place. A required key that is absent makes `at`
 * throw, and a value of the wrong type makes nlohmann's `get` throw.
 */
#include "webshell/config_json.h"

#include <set>
#include <stdexcept>

namespace webshell {

namespace {

using nlohmann::json;

// Every key a section may hold; anything else is a mistake in the file.
void check_keys(const json& object, std::string_view section, const std::set<std::string>& known) {
  // A section that is not an object (an array, a string, null) is refused before any key is looked
  // at, so the reads after it can treat it as an object.
  if (!object.is_object()) {
    throw std::invalid_argument(std::string(section) + " must be an object");
  }
  for (const auto& [key, value] : object.items()) {
    // Only names are checked here; a listed key that no read consumes, such as devCsp or
    // beforeDevCommand, is accepted and then ignored.
    if (!known.count(key)) {
      throw std::invalid_argument("unknown key `" + key + "` in " + std::string(section));
    }
  }
}

// An absent key and a JSON null both leave `out` untouched, so the caller's default survives; any
// other value must convert to T, or `get` throws.
template <class T>
void read(const json& object, const char* key, T& out) {
  if (auto it = object.find(key); it != object.end() && !it->is_null()) out = it->get<T>();
}

// The overload for optional fields: a present, non-null value fills the optional, while absence or
// null keeps whatever it held.
template <class T>
void read(const json& object, const char* key, std::optional<T>& out) {
  if (auto it = object.find(key); it != object.end() && !it->is_null()) out = it->get<T>();
}

// Reads one entry of app.windows into a WindowConfig, field by field, after refusing unknown keys;
// most fields go through `read`, while titleBarStyle and backgroundColor are checked by hand.
WindowConfig window_from_json(const json& w) {
  check_keys(w, "window",
             {"label", "create", "url", "title", "width", "height", "minWidth", "minHeight",
              "maxWidth", "maxHeight", "x", "y", "center", "visible", "focus", "focusable",
              "resizable", "maximizable", "minimizable", "closable", "fullscreen", "maximized",
              "decorations", "titleBarStyle", "hiddenTitle", "shadow", "transparent",
              "backgroundColor", "theme", "alwaysOnTop", "alwaysOnBottom",
              "visibleOnAllWorkspaces", "contentProtected", "skipTaskbar", "acceptFirstMouse",
              "dragDropEnabled", "incognito", "zoomHotkeysEnabled", "allowLinkPreview",
              "generalAutofillEnabled", "javascriptDisabled", "devtools", "userAgent"});
  WindowConfig c;
  read(w, "label", c.label);
  read(w, "create", c.create);
  read(w, "url", c.url);
  read(w, "title", c.title);
  read(w, "width", c.width);
  read(w, "height", c.height);
  read(w, "minWidth", c.min_width);
  read(w, "minHeight", c.min_height);
  read(w, "maxWidth", c.max_width);
  read(w, "maxHeight", c.max_height);
  read(w, "x", c.x);
  read(w, "y", c.y);
  read(w, "center", c.center);
  read(w, "visible", c.visible);
  read(w, "focus", c.focus);
  read(w, "focusable", c.focusable);
  read(w, "resizable", c.resizable);
  read(w, "maximizable", c.maximizable);
  read(w, "minimizable", c.minimizable);
  read(w, "closable", c.closable);
  read(w, "fullscreen", c.fullscreen);
  read(w, "maximized", c.maximized);
  read(w, "decorations", c.decorations);
  // Starting from "Visible" makes an absent or null titleBarStyle come out as
  // TitleBarStyle::Visible; any other unknown string throws instead of falling back.
  std::string style = "Visible";
  read(w, "titleBarStyle", style);
  if (style == "Visible") {
    c.title_bar_style = TitleBarStyle::Visible;
  } else if (style == "Transparent") {
    c.title_bar_style = TitleBarStyle::Transparent;
  } else if (style == "Overlay") {
    c.title_bar_style = TitleBarStyle::Overlay;
  } else {
    throw std::invalid_argument("unknown titleBarStyle `" + style + "`");
  }
  read(w, "hiddenTitle", c.hidden_title);
  read(w, "shadow", c.shadow);
  read(w, "transparent", c.transparent);
  // For example, [10, 20, 30] becomes Rgba{10, 20, 30, 255} with the alpha made opaque, while [10,
  // 20, 30, 128] keeps 128.
  if (auto it = w.find("backgroundColor"); it != w.end() && !it->is_null()) {
    auto parts = it->get<std::vector<int>>();
    if (parts.size() != 3 && parts.size() != 4) {
      throw std::invalid_argument("backgroundColor needs 3 or 4 components");
    }
    // The range is checked before the narrowing casts below, so 256 throws instead of wrapping to
    // 0.
    for (int p : parts) {
      if (p < 0 || p > 255) throw std::invalid_argument("backgroundColor component out of range");
    }
    c.background_color = Rgba{static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
                              static_cast<std::uint8_t>(parts[2]),
                              static_cast<std::uint8_t>(parts.size() == 4 ? parts[3] : 255)};
  }
  read(w, "theme", c.theme);
  read(w, "alwaysOnTop", c.always_on_top);
  read(w, "alwaysOnBottom", c.always_on_bottom);
  read(w, "visibleOnAllWorkspaces", c.visible_on_all_workspaces);
  read(w, "contentProtected", c.content_protected);
  read(w, "skipTaskbar", c.skip_taskbar);
  read(w, "acceptFirstMouse", c.accept_first_mouse);
  read(w, "dragDropEnabled", c.drag_drop_enabled);
  read(w, "incognito", c.incognito);
  read(w, "zoomHotkeysEnabled", c.zoom_hotkeys_enabled);
  read(w, "allowLinkPreview", c.allow_link_preview);
  read(w, "generalAutofillEnabled", c.general_autofill_enabled);
  read(w, "javascriptDisabled", c.javascript_disabled);
  read(w, "devtools", c.devtools);
  read(w, "userAgent", c.user_agent);
  return c;
}

}  // namespace

// productName, version, identifier, build, app and app.windows are required; security, bundle and
// plugins may be left out.
Config config_from_json(const json& doc) {
  check_keys(doc, "configuration",
             {"productName", "version", "identifier", "package", "build", "app", "bundle",
              "plugins", "defaultWindowIcon"});
  Config c;
  c.product_name = doc.at("productName").get<std::string>();
  c.version = doc.at("version").get<std::string>();
  // This call only validates the version; c.version keeps the string as written, so "1.2.3+abc"
  // stays "1.2.3+abc".
  parse_semver(c.version);
  c.identifier = doc.at("identifier").get<std::string>();

  const json& build = doc.at("build");
  check_keys(build, "build",
             {"frontendDist", "devUrl", "beforeDevCommand", "beforeBuildCommand",
              "beforeBundleCommand", "additionalWatchFolders", "features"});
  read(build, "frontendDist", c.frontend_dist);
  read(build, "devUrl", c.dev_url);

  const json& app = doc.at("app");
  check_keys(app, "app", {"withGlobalBridge", "trayIcon", "macOSPrivateApi", "windows", "security"});
  read(app, "withGlobalBridge", c.global_bridge);
  std::set<std::string> labels;
  for (const auto& w : app.at("windows")) {
    c.windows.push_back(window_from_json(w));
    // The label is checked after the window is appended, but the throw discards the whole Config.
    // Labels are compared exactly, and two windows that both omit label share WindowConfig's
    // default, so they collide.
    if (!labels.insert(c.windows.back().label).second) {
      throw std::invalid_argument("duplicate window label `" + c.windows.back().label + "`");
    }
  }
  // Of the security keys, only csp and freezePrototype are read.
  if (auto it = app.find("security"); it != app.end()) {
    check_keys(*it, "security",
               {"csp", "devCsp", "freezePrototype", "dangerousDisableAssetCspModification",
                "assetProtocol", "pattern", "capabilities", "headers"});
    read(*it, "csp", c.csp);
    read(*it, "freezePrototype", c.freeze_prototype);
  }

  if (auto it = doc.find("bundle"); it != doc.end()) {
    check_keys(*it, "bundle", {"icon", "externalBin", "resources", "minimumSystemVersion"});
    read(*it, "icon", c.bundle_icons);
    read(*it, "externalBin", c.external_bins);
  }
  // Each plugin's options are kept as raw JSON under the plugin's name, with no key check at this
  // level.
  if (auto it = doc.find("plugins"); it != doc.end()) {
    for (const auto& [name, options] : it->items()) c.plugins[name] = options;
  }
  return c;
}

// Reads the "package" section; name, packageName and version are required, and the version is
// parsed into a SemVer, so "1.0" throws here.
PackageInfo package_from_json(const json& doc) {
  const json& p = doc.at("package");
  check_keys(p, "package", {"name", "packageName", "version", "authors", "description"});
  PackageInfo info;
  info.name = p.at("name").get<std::string>();
  info.crate_name = p.at("packageName").get<std::string>();
  info.version = parse_semver(p.at("version").get<std::string>());
  read(p, "authors", info.authors);
  read(p, "description", info.description);
  return info;
}

}  // namespace webshell
