// Resolves the permission manifests of the shell's facilities and the
// project's capability files into the compiled access tables: one C++ source
// with a function that returns webshell::AccessRules. Runs at build time; a
// capability that names a permission or set nobody defines fails the build,
// because a typo there would otherwise silently take a command away from (or
// give one to) the pages.
//
//   gen_access --permissions <dir> --capabilities <dir> [--capabilities <dir>...]
//              [--app-permissions <file>] --output <file.cpp> --function <name>
//   gen_access --permissions <dir> [--app-permissions <file>] --list-permissions
//
// The second form prints the resolved manifests as JSON, for tests and for
// reading what a set stands for.
//
// Manifest (one file per facility, *.json):
//   { "name": "core:window", "commands": ["inner_size", ...],
//     "default": ["allow-inner-size", ...] }
// Each command gives two permissions, "allow-<command>" and "deny-<command>",
// with the underscores of the command turned into dashes. The "default" set
// names permissions of its own manifest by identifier, or permissions and
// sets of any manifest as "<manifest>:<identifier>" ("core:path:default").
// The application's own manifest has the same form without a name; its
// permissions are named by bare identifier and allow bare command keys.
//
// Capability (*.json in a capabilities directory):
//   { "identifier": "main-window", "description": "...",
//     "windows": ["main"], "webviews": [],
//     "remote": { "urls": ["http://127.0.0.1:47831/*"] },   (absent: local pages)
//     "permissions": ["core:default",
//                     { "identifier": "shell:allow-spawn", "allow": [{...}], "deny": [] }] }
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A mistake in the inputs; the message is shown as it is.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

json read_json(const fs::path& path) {
  try {
    return json::parse(read_file(path));
  } catch (const json::exception& e) {
    throw InputError("`" + path.string() + "` is not valid JSON: " + e.what());
  }
}

// The *.json files of a directory in name order, so the output never depends
// on the order the file system lists them in.
std::vector<fs::path> json_files(const fs::path& dir) {
  if (!fs::is_directory(dir)) throw InputError("`" + dir.string() + "` is not a directory");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Permission {
  std::vector<std::string> allow;  // command keys
  std::vector<std::string> deny;
};

struct Manifest {
  std::string name;  // empty for the application's own manifest
  fs::path file;
  std::map<std::string, Permission> permissions;
  std::vector<std::string> default_set;
};

// "<manifest>:<identifier>", or the bare identifier for the application.
std::string qualified(const std::string& manifest, const std::string& identifier) {
  return manifest.empty() ? identifier : manifest + ":" + identifier;
}

std::string permission_suffix(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

std::string command_key(const std::string& manifest, const std::string& command) {
  if (manifest.empty()) return command;
  std::string facility = manifest;
  if (facility.starts_with("core:")) facility.erase(0, 5);
  return "plugin:" + facility + "|" + command;
}

std::vector<std::string> string_list(const json& document, const char* key,
                                     const std::string& where) {
  if (!document.contains(key)) return {};
  const json& value = document.at(key);
  if (!value.is_array()) throw InputError(where + ": `" + key + "` must be a list of strings");
  std::vector<std::string> out;
  for (const json& item : value) {
    if (!item.is_string()) throw InputError(where + ": `" + key + "` must be a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Manifest load_manifest(const fs::path& file, bool app) {
  const json document = read_json(file);
  const std::string where = "manifest `" + file.filename().string() + "`";
  if (!document.is_object()) throw InputError(where + " must be a JSON object");
  Manifest manifest;
  manifest.file = file;
  if (!app) {
    if (!document.contains("name") || !document.at("name").is_string() ||
        document.at("name").get<std::string>().empty()) {
      throw InputError(where + " has no `name`");
    }
    manifest.name = document.at("name").get<std::string>();
  }
  for (const std::string& command : string_list(document, "commands", where)) {
    const std::string key = command_key(manifest.name, command);
    for (const auto& [prefix, allows] : {std::pair{"allow-", true}, std::pair{"deny-", false}}) {
      const std::string identifier = prefix + permission_suffix(command);
      Permission permission;
      (allows ? permission.allow : permission.deny).push_back(key);
      if (!manifest.permissions.emplace(identifier, std::move(permission)).second) {
        throw InputError(where + " defines permission `" + identifier + "` twice");
      }
    }
  }
  manifest.default_set = string_list(document, "default", where);
  return manifest;
}

class Registry {
 public:
  void add(Manifest manifest) {
    const std::string name = manifest.name;
    const fs::path file = manifest.file;
    if (!manifests_.emplace(name, std::move(manifest)).second) {
      throw InputError("manifest `" + file.filename().string() + "` repeats the name `" + name +
                       "`");
    }
  }

  const std::map<std::string, Manifest>& manifests() const { return manifests_; }
  bool has_app_manifest() const { return manifests_.contains(""); }

  // Every default set must resolve, whether or not a capability uses it.
  void check_sets() const {
    for (const auto& [name, manifest] : manifests_) {
      for (const std::string& reference : manifest.default_set) {
        if (!resolve(reference, name, {})) {
          throw InputError("manifest `" + manifest.file.filename().string() +
                           "` names unknown permission `" + reference + "`");
        }
      }
    }
  }

  // The permissions a reference stands for, as "<manifest>:<identifier>"
  // keys in the order the sets list them; nullopt for an unknown reference.
  // `context` is the manifest that bare identifiers belong to.
  std::optional<std::vector<std::string>> resolve(const std::string& reference,
                                                  const std::string& context,
                                                  std::vector<std::string> trail) const {
    // Identifiers never hold a colon, so the last one separates the manifest
    // ("core:path:default" is the set "default" of "core:path").
    const size_t colon = reference.rfind(':');
    const std::string manifest_name =
        colon == std::string::npos ? context : reference.substr(0, colon);
    const std::string identifier =
        colon == std::string::npos ? reference : reference.substr(colon + 1);
    const auto manifest = manifests_.find(manifest_name);
    if (manifest == manifests_.end()) return std::nullopt;

    const std::string full = qualified(manifest_name, identifier);
    if (identifier != "default") {
      if (!manifest->second.permissions.contains(identifier)) return std::nullopt;
      return std::vector<std::string>{full};
    }
    if (std::find(trail.begin(), trail.end(), full) != trail.end()) {
      throw InputError("the permission set `" + full + "` includes itself");
    }
    trail.push_back(full);
    std::vector<std::string> out;
    for (const std::string& inner : manifest->second.default_set) {
      const auto resolved = resolve(inner, manifest_name, trail);
      if (!resolved) return std::nullopt;
      out.insert(out.end(), resolved->begin(), resolved->end());
    }
    return out;
  }

  const Permission& permission(const std::string& full) const {
    const size_t colon = full.rfind(':');
    const std::string manifest = colon == std::string::npos ? "" : full.substr(0, colon);
    return manifests_.at(manifest).permissions.at(full.substr(colon + 1));
  }

 private:
  std::map<std::string, Manifest> manifests_;
};

// The table rows before scope ids are given out.
struct Row {
  bool remote = false;
  std::string url_pattern;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<json> scope;  // {"allow": [...], "deny": [...]}
};

struct Tables {
  std::map<std::string, std::vector<Row>> allowed;
  std::map<std::string, std::vector<Row>> denied;
};

void add_capability(const Registry& registry, const fs::path& file, Tables& tables) {
  const std::string name = file.filename().string();
  const std::string where = "capability `" + name + "`";
  const json document = read_json(file);
  if (!document.is_object()) throw InputError(where + " must be a JSON object");

  const std::vector<std::string> windows = string_list(document, "windows", where);
  const std::vector<std::string> webviews = string_list(document, "webviews", where);
  // Entries without a label pattern would match no call at all.
  if (windows.empty() && webviews.empty()) throw InputError(where + " names no window or web view");
  std::vector<std::optional<std::string>> origins;
  if (document.contains("remote")) {
    for (const std::string& url : string_list(document.at("remote"), "urls", where + " remote")) {
      origins.emplace_back(url);
    }
    if (origins.empty()) throw InputError(where + ": `remote` names no urls");
  } else {
    origins.emplace_back(std::nullopt);
  }
  if (!document.contains("permissions") || !document.at("permissions").is_array()) {
    throw InputError(where + " has no `permissions` list");
  }

  // One entry per command of this capability; scopes of several references
  // to the same command are joined.
  std::map<std::string, std::optional<json>> allowed;
  std::set<std::string> denied;
  for (const json& item : document.at("permissions")) {
    std::string reference;
    std::optional<json> scope;
    if (item.is_string()) {
      reference = item.get<std::string>();
    } else if (item.is_object() && item.contains("identifier") &&
               item.at("identifier").is_string()) {
      reference = item.at("identifier").get<std::string>();
      if (item.contains("allow") || item.contains("deny")) {
        scope = json{{"allow", item.value("allow", json::array())},
                     {"deny", item.value("deny", json::array())}};
        if (!scope->at("allow").is_array() || !scope->at("deny").is_array()) {
          throw InputError(where + ": the scope of `" + reference + "` must hold lists");
        }
      }
    } else {
      throw InputError(where + ": a permission must be a name or an object with an `identifier`");
    }
    const auto resolved = registry.resolve(reference, "", {});
    if (!resolved) {
      const bool set = reference == "default" || reference.ends_with(":default");
      throw InputError(where + " names unknown permission " + (set ? "set " : "") + "`" +
                       reference + "`");
    }
    for (const std::string& full : *resolved) {
      const Permission& permission = registry.permission(full);
      for (const std::string& key : permission.allow) {
        auto& slot = allowed[key];
        if (!scope) continue;
        if (!slot) slot = json{{"allow", json::array()}, {"deny", json::array()}};
        for (const char* list : {"allow", "deny"}) {
          for (const json& value : scope->at(list)) (*slot)[list].push_back(value);
        }
      }
      denied.insert(permission.deny.begin(), permission.deny.end());
    }
  }

  for (const auto& origin : origins) {
    const Row base{origin.has_value(), origin.value_or(""), windows, webviews, std::nullopt};
    for (const auto& [key, scope] : allowed) {
      Row row = base;
      row.scope = scope;
      tables.allowed[key].push_back(std::move(row));
    }
    for (const std::string& key : denied) tables.denied[key].push_back(base);
  }
}

// A C++ string literal; anything outside printable ASCII becomes a
// three-digit octal escape so that no following character can join it.
std::string literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string literal_list(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + literal(items[i]);
  return out + "}";
}

std::string generate(const Tables& tables, bool app_has_permissions, const std::string& function,
                     const std::string& sources) {
  std::ostringstream out;
  out << "// Generated by tools/gen_access from " << sources << "; do not edit.\n"
      << "#include <cstdint>\n#include <map>\n#include <optional>\n#include <string>\n#include "
         "<vector>\n\n"
      << "#include <nlohmann/json.hpp>\n\n#include \"webshell/access.h\"\n\n"
      << "namespace {\n\n"
      << "using webshell::OriginClass;\n"
      << "using Table = std::map<std::string, std::vector<webshell::AccessEntry>, std::less<>>;\n\n"
      << "void add(Table& table, const char* key, OriginClass origin, const char* url_pattern,\n"
      << "         std::vector<std::string> windows, std::vector<std::string> webviews,\n"
      << "         std::optional<std::uint32_t> scope_id) {\n"
      << "  table[key].push_back({origin, url_pattern, std::move(windows), std::move(webviews),\n"
      << "                        scope_id});\n"
      << "}\n\n"
      << "}  // namespace\n\n"
      << "webshell::AccessRules " << function << "() {\n"
      << "  webshell::AccessRules rules;\n";

  std::uint32_t next_scope = 1;
  std::ostringstream scopes;
  const auto emit_table = [&](const char* table,
                              const std::map<std::string, std::vector<Row>>& rows) {
    for (const auto& [key, list] : rows) {
      for (const Row& row : list) {
        std::string scope_id = "std::nullopt";
        if (row.scope) {
          const std::uint32_t id = next_scope++;
          scope_id = std::to_string(id) + "u";
          // A scope with two empty lists still exists.
          scopes << "  rules.scopes[" << id << "];\n";
          for (const char* part : {"allow", "deny"}) {
            for (const json& value : row.scope->at(part)) {
              scopes << "  rules.scopes[" << id << "]." << part
                     << ".push_back(nlohmann::json::parse(" << literal(value.dump()) << "));\n";
            }
          }
        }
        out << "  add(rules." << table << ", " << literal(key)
            << ", OriginClass::" << (row.remote ? "Remote" : "Local") << ", "
            << literal(row.url_pattern) << ", " << literal_list(row.windows) << ", "
            << literal_list(row.webviews) << ", " << scope_id << ");\n";
      }
    }
  };
  emit_table("allowed", tables.allowed);
  emit_table("denied", tables.denied);
  out << scopes.str()
      << "  rules.app_has_permissions = " << (app_has_permissions ? "true" : "false")
      << ";\n  return rules;\n}\n";
  return out.str();
}

json list_permissions(const Registry& registry) {
  json out = json::object();
  for (const auto& [name, manifest] : registry.manifests()) {
    json permissions = json::object();
    for (const auto& [identifier, permission] : manifest.permissions) {
      permissions[identifier] = {{"allow", permission.allow}, {"deny", permission.deny}};
    }
    out[name.empty() ? "(application)" : name] = {
        {"file", manifest.file.filename().string()},
        {"permissions", permissions},
        {"default", manifest.default_set},
        {"default_resolved", *registry.resolve("default", name, {})}};
  }
  return out;
}

struct Options {
  std::optional<fs::path> permissions;
  std::vector<fs::path> capabilities;
  std::optional<fs::path> app_permissions;
  std::optional<fs::path> output;
  std::string function;
  bool list = false;
};

const char kUsage[] =
    "usage: gen_access --permissions <dir> --capabilities <dir> [--capabilities <dir>...]\n"
    "                  [--app-permissions <file>] --output <file.cpp> --function <name>\n"
    "       gen_access --permissions <dir> [--app-permissions <file>] --list-permissions\n";

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--list-permissions") {
      options.list = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (flag == "--permissions") {
      options.permissions = value;
    } else if (flag == "--capabilities") {
      options.capabilities.emplace_back(value);
    } else if (flag == "--app-permissions") {
      options.app_permissions = value;
    } else if (flag == "--output") {
      options.output = value;
    } else if (flag == "--function") {
      options.function = value;
    } else {
      return std::nullopt;
    }
  }
  if (!options.permissions) return std::nullopt;
  if (!options.list &&
      (options.capabilities.empty() || !options.output || options.function.empty())) {
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    Registry registry;
    for (const fs::path& file : json_files(*options->permissions)) {
      registry.add(load_manifest(file, false));
    }
    if (options->app_permissions) registry.add(load_manifest(*options->app_permissions, true));
    registry.check_sets();

    if (options->list) {
      std::cout << list_permissions(registry).dump(2) << "\n";
      return 0;
    }

    Tables tables;
    std::string sources;
    for (const fs::path& dir : options->capabilities) {
      const fs::path normal = dir.lexically_normal();
      const fs::path name =
          normal.has_filename() ? normal.filename() : normal.parent_path().filename();
      sources += (sources.empty() ? "" : ", ") + name.string();
      for (const fs::path& file : json_files(dir)) add_capability(registry, file, tables);
    }
    const std::string text =
        generate(tables, registry.has_app_manifest(), options->function, sources);
    std::ofstream file(*options->output, std::ios::binary);
    file << text;
    if (!file) throw InputError("cannot write " + options->output->string());
  } catch (const std::exception& e) {
    std::cerr << "gen_access: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
