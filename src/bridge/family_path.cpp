// The "path" family: POSIX path arithmetic, and the well-known folders.
#include <filesystem>

#include "bridge/bridge.hpp"
#include "core/dirs.hpp"
#include "platform/user_dirs.hpp"

namespace tevani::bridge {
namespace {

std::string text_arg(const Call& call, const char* name) {
  const auto& value = call.args.at(name);
  if (!value.is_string()) throw std::invalid_argument(std::string(name) + " must be a string");
  return value.get<std::string>();
}

std::vector<std::string> paths_arg(const Call& call) {
  std::vector<std::string> paths;
  for (const auto& item : call.args.at("paths")) paths.push_back(item.get<std::string>());
  return paths;
}

// Lexical normalisation as POSIX tools do it: ".", "..", and repeated "/".
std::string normalize(const std::string& path) {
  if (path.empty()) return ".";
  std::string result = std::filesystem::path(path).lexically_normal().string();
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result.empty() ? "." : result;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += part;
  }
  return normalize(joined);
}

// The page library numbers the well-known folders; these are its numbers.
std::optional<std::filesystem::path> resolve_base_directory(int kind) {
  using core::UserDir;
  using platform::SpecialDir;
  auto app = [](UserDir dir) -> std::optional<std::filesystem::path> {
    auto path = core::app_dir(dir);
    return path ? std::optional(*path) : std::nullopt;
  };
  const auto env = core::DirEnvironment::from_process();
  auto xdg = [&](const std::optional<std::string>& value,
                 const char* fallback) -> std::optional<std::filesystem::path> {
    if (value && std::filesystem::path(*value).is_absolute()) return std::filesystem::path(*value);
    if (env.home && !env.home->empty()) return std::filesystem::path(*env.home) / fallback;
    return std::nullopt;
  };
  switch (kind) {
    case 1:
      return platform::special_dir(SpecialDir::music);
    case 2:
      return xdg(env.xdg_cache_home, ".cache");
    case 3:
      return xdg(env.xdg_config_home, ".config");
    case 4:
    case 5:
      return xdg(env.xdg_data_home, ".local/share");
    case 6:
      return platform::special_dir(SpecialDir::documents);
    case 7:
      return platform::special_dir(SpecialDir::download);
    case 8:
      return platform::special_dir(SpecialDir::pictures);
    case 9:
      return platform::special_dir(SpecialDir::public_share);
    case 10:
      return platform::special_dir(SpecialDir::videos);
    case 12:
      return platform::temp_dir();
    case 13:
      return app(UserDir::config);
    case 14:
      return app(UserDir::data);
    case 15:
      return app(UserDir::local_data);
    case 16:
      return app(UserDir::cache);
    case 17:
      return app(UserDir::log);
    case 18:
      return platform::special_dir(SpecialDir::desktop);
    case 20:
      return xdg(env.xdg_data_home, ".local/share").transform([](const auto& p) {
        return p / "fonts";
      });
    case 21:
      return env.home && !env.home->empty() ? std::optional(std::filesystem::path(*env.home))
                                            : std::nullopt;
    case 22:
      return platform::runtime_dir();
    case 23:
      return platform::special_dir(SpecialDir::templates);
    default:
      return std::nullopt;  // the resource and executable folders are not for pages
  }
}

}  // namespace

Family path_family() {
  Family family;
  family["normalize"] = [](const Call& call, const Reply& reply) {
    reply(ok(normalize(text_arg(call, "path"))));
  };
  family["join"] = [](const Call& call, const Reply& reply) { reply(ok(join(paths_arg(call)))); };
  family["resolve"] = [](const Call& call, const Reply& reply) {
    std::filesystem::path resolved = std::filesystem::current_path();
    for (const auto& part : paths_arg(call)) resolved /= part;  // an absolute part starts again
    reply(ok(normalize(resolved.string())));
  };
  family["dirname"] = [](const Call& call, const Reply& reply) {
    const std::string path = text_arg(call, "path");
    auto parent = std::filesystem::path(path).parent_path().string();
    if (parent.empty()) throw std::invalid_argument("Couldn't get the parent directory");
    reply(ok(parent));
  };
  family["basename"] = [](const Call& call, const Reply& reply) {
    std::string name = std::filesystem::path(text_arg(call, "path")).filename().string();
    if (call.args.contains("ext") && call.args["ext"].is_string()) {
      const std::string ext = call.args["ext"].get<std::string>();
      if (name.ends_with(ext)) name.resize(name.size() - ext.size());
    }
    reply(ok(name));
  };
  family["extname"] = [](const Call& call, const Reply& reply) {
    const std::string ext = std::filesystem::path(text_arg(call, "path")).extension().string();
    if (ext.empty()) throw std::invalid_argument("Couldn't get the extension of the file");
    reply(ok(ext.substr(1)));
  };
  family["is_absolute"] = [](const Call& call, const Reply& reply) {
    reply(ok(std::filesystem::path(text_arg(call, "path")).is_absolute()));
  };
  family["resolve_directory"] = [](const Call& call, const Reply& reply) {
    auto base = resolve_base_directory(call.args.at("directory").get<int>());
    if (!base) throw std::invalid_argument("unknown path");
    std::filesystem::path path = *base;
    if (call.args.contains("path") && call.args["path"].is_string())
      path /= call.args["path"].get<std::string>();
    reply(ok(normalize(path.string())));
  };
  return family;
}

}  // namespace tevani::bridge
