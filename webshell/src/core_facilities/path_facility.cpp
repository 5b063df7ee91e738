// The path facility: lexical path operations with the rules of the
// platform's separator ('/'), and the application's standard directories.
// Nothing here touches the file system except for the working directory
// that `resolve` starts from.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "app_core.h"
#include "core_facilities/base_dirs.h"
#include "core_facilities/core_facilities.h"
#include "core_facilities/facility_support.h"
#include "webshell/log_dir.h"
#include "webshell/paths.h"

namespace webshell::detail {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// "/a/b/" names the same thing as "/a/b"; the root keeps its separator.
std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The last component of the path, or empty when it has none ("/", "",
// or one that ends in "." or "..").
std::string file_name(const std::string& path) {
  std::string name = fs::path(without_trailing_separators(path)).filename().string();
  if (name == "." || name == "..") return {};
  return name;
}

Result<json> basename(const Args& args) {
  auto path = args.string("path");
  if (!path) return path.error();
  auto ext = args.optional_string("ext");
  if (!ext) return ext.error();
  std::string name = file_name(path.value());
  if (name.empty()) return Error("path has no file name");
  // A name that is nothing but the extension keeps it, so the answer is
  // never empty.
  if (const auto& suffix = ext.value();
      suffix && name.size() > suffix->size() && name.ends_with(*suffix)) {
    name.resize(name.size() - suffix->size());
  }
  return json(name);
}

Result<json> dirname(const Args& args) {
  auto path = args.string("path");
  if (!path) return path.error();
  const std::string trimmed = without_trailing_separators(path.value());
  if (trimmed.empty() || trimmed == "/") return Error("path has no parent");
  std::string parent = without_trailing_separators(fs::path(trimmed).parent_path().string());
  // A bare name lies in the current directory.
  return json(parent.empty() ? "." : parent);
}

Result<json> extname(const Args& args) {
  auto path = args.string("path");
  if (!path) return path.error();
  // The standard library already treats a leading dot as part of the name
  // (".bashrc" has no extension).
  const std::string ext = fs::path(file_name(path.value())).extension().string();
  if (ext.size() <= 1) return Error("path has no extension");
  return json(ext.substr(1));
}

std::string normalized(const std::string& path) {
  if (path.empty()) return ".";
  std::string out = without_trailing_separators(fs::path(path).lexically_normal().string());
  return out.empty() ? "." : out;
}

Result<json> normalize(const Args& args) {
  auto path = args.string("path");
  if (!path) return path.error();
  return json(normalized(path.value()));
}

Result<json> join(const Args& args) {
  auto paths = args.strings("paths");
  if (!paths) return paths.error();
  // Every segment is appended, also an absolute one: joining is not
  // resolving.
  std::string joined;
  for (const auto& segment : paths.value()) {
    if (segment.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  return json(normalized(joined));
}

Result<json> resolve(const Args& args) {
  auto paths = args.strings("paths");
  if (!paths) return paths.error();
  // From the right, segments are prepended until one is absolute; the
  // working directory completes a relative result.
  std::string resolved;
  for (auto it = paths->rbegin(); it != paths->rend(); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    if (fs::path(*it).is_absolute()) break;
  }
  if (!fs::path(resolved).is_absolute()) {
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (error) return Error("cannot read the current directory: " + error.message());
    resolved = resolved.empty() ? cwd.string() : cwd.string() + "/" + resolved;
  }
  return json(normalized(resolved));
}

// The directory names pages use, and where each one is.
Result<fs::path> named_directory(const Args& args, const std::string& name,
                                 const std::string& identifier) {
  static const std::map<std::string, BaseDir, std::less<>> kUserDirs = {
      {"home", BaseDir::Home},
      {"config", BaseDir::Config},
      {"data", BaseDir::Data},
      {"cache", BaseDir::Cache},
      {"executable", BaseDir::Executable},
      {"desktop", BaseDir::Desktop},
      {"document", BaseDir::Document},
      {"download", BaseDir::Download},
  };
  static const std::map<std::string, BaseDir, std::less<>> kAppDirs = {
      {"appConfig", BaseDir::Config},
      {"appData", BaseDir::Data},
      {"appLocalData", BaseDir::LocalData},
      {"appCache", BaseDir::Cache},
  };
  if (auto it = kUserDirs.find(name); it != kUserDirs.end()) return user_dir(it->second);
  if (name == "resource") return resource_dir();
  if (name == "temp") {
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    if (error) return Error("cannot find the temporary directory: " + error.message());
    return temp;
  }
  const bool app_dir = kAppDirs.count(name) || name == "appLog";
  if (!app_dir) return args.invalid("directory", "unknown directory `" + name + "`");
  // Without an identifier every application would share one directory.
  if (identifier.empty()) return Error("the application has no identifier");
  if (name == "appLog") return user_log_dir(identifier);
  auto base = user_dir(kAppDirs.find(name)->second);
  if (!base) return base.error();
  return base.value() / identifier;
}

Result<json> resolve_directory(const Args& args, const std::string& identifier) {
  auto name = args.string("directory");
  if (!name) return name.error();
  auto path = args.optional_string("path");
  if (!path) return path.error();
  auto base = named_directory(args, name.value(), identifier);
  if (!base) return base.error();
  const fs::path dir = base.value().lexically_normal();
  if (!path.value() || path.value()->empty()) {
    return json(without_trailing_separators(dir.string()));
  }
  // The answer names something inside the directory, whatever the page
  // passed: an absolute path or one that climbs out is refused.
  const fs::path relative(*path.value());
  if (relative.is_absolute())
    return args.invalid("path", "expected a path relative to the directory");
  const fs::path joined = (dir / relative).lexically_normal();
  const fs::path inside = joined.lexically_relative(dir);
  if (inside.empty() || *inside.begin() == "..") {
    return args.invalid("path", "the path leaves the directory");
  }
  return json(without_trailing_separators(joined.string()));
}

}  // namespace

Component path_facility(std::weak_ptr<AppCore> core) {
  Component component;
  component.name = "path";
  component.on_command = [core = std::move(core)](Invoke& invoke) {
    using Operation = Result<json> (*)(const Args&);
    static const std::map<std::string, Operation, std::less<>> kLexical = {
        {"basename", basename},
        {"dirname", dirname},
        {"extname", extname},
        {"normalize", normalize},
        {"join", join},
        {"resolve", resolve},
        {"is_absolute",
         [](const Args& args) -> Result<json> {
           auto path = args.string("path");
           if (!path) return path.error();
           return json(fs::path(path.value()).is_absolute());
         }},
    };
    if (auto it = kLexical.find(invoke.command); it != kLexical.end()) {
      answer_with_args(invoke, it->second);
      return Handled::Yes;
    }
    if (invoke.command != "resolve_directory") return Handled::No;
    answer_with_app(invoke, core, [](AppCore& app, const Args& args) {
      return resolve_directory(args, app.context.config.identifier);
    });
    return Handled::Yes;
  };
  return component;
}

}  // namespace webshell::detail
