// The "path" family: POSIX path arithmetic, and the well-known folders.
#include <filesystem>

#include "bridge/arguments.hpp"
#include "bridge/bridge.hpp"
#include "core/dirs.hpp"
#include "platform/user_dirs.hpp"

namespace tevani::bridge {
namespace {

// This reader and the next have the shape on_argument expects: they take the call and give back a
// value or a refusal.
base::Result<std::string> path_argument(const Call& call) {
  return string_argument(member(call.args, "path"), "path");
}

base::Result<std::vector<std::string>> paths_argument(const Call& call) {
  return strings_argument(member(call.args, "paths"), "paths");
}

// A string member that may be left out (or given as anything else).
std::string optional_text(const Call& call, std::string_view name) {
  // Callers can't tell an absent value from an empty one, and needn't: an empty "ext" strips
  // nothing and an empty "path" adds nothing.
  const auto& value = member(call.args, name);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Lexical normalisation as POSIX tools do it: ".", "..", and repeated "/".
std::string normalize(const std::string& path) {
  if (path.empty()) return ".";
  // Works on the text alone, without looking at the disk, so "a/../b" becomes "b" even if "a" is a
  // symbolic link.
  std::string result = std::filesystem::path(path).lexically_normal().string();
  // The library keeps a trailing slash, so "a/b/" and "a/b/.." would end in one; here they give
  // "a/b" and "a". The size test spares the root "/".
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result.empty() ? "." : result;
}

// Glues the parts as text, so a later absolute part does not start again: ["a", "/b"] becomes
// "a//b" and then "a/b", where "resolve" would give "/b". No parts, or only empty ones, give ".".
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // No slash goes before the first part, or a relative path would turn absolute.
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += part;
  }
  return normalize(joined);
}

// The page library numbers the well-known folders; these are its numbers.
std::optional<std::filesystem::path> resolve_base_directory(std::uint64_t kind) {
  using core::UserDir;
  using platform::SpecialDir;
  // Drops the reason for a failure, since the caller reports any missing folder as "unknown path".
  auto app = [](UserDir dir) -> std::optional<std::filesystem::path> {
    auto path = core::app_dir(dir);
    return path ? std::optional(*path) : std::nullopt;
  };
  // Read afresh on each call, not cached.
  const auto env = core::DirEnvironment::from_process();
  // The variable counts only when it holds an absolute path, as the XDG base directory rules
  // require. With the cache variable set to "cache" and home at /home/u, the answer is
  // /home/u/.cache. Without a usable home there is no folder.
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
    // Two of the page library's numbers share one data folder here.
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
      // The suffix is added only when a data folder was found; otherwise the empty result passes
      // through.
      return xdg(env.xdg_data_home, ".local/share").transform([](const auto& p) {
        return p / "fonts";
      });
    // An empty home counts as none, as in xdg above; it would otherwise give an empty path.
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

// A command that reads the "path" argument (or the "paths") and runs on it;
// the reader's refusal is the answer otherwise.
template <class Read, class Run>
CommandHandler on_argument(Read read, Run run) {
  // Both callables are copied into the handler, which is called long after this function returns.
  // The reader decides the type that run receives: one string for on_path, a list for on_paths.
  return [read, run](const Call& call) -> Outcome {
    const auto argument = read(call);
    if (!argument) return std::unexpected(argument.error());
    return run(call, *argument);
  };
}
template <class Run>
CommandHandler on_path(Run run) {
  return on_argument(path_argument, run);
}
template <class Run>
CommandHandler on_paths(Run run) {
  return on_argument(paths_argument, run);
}

}  // namespace

// Builds the table. The commands that compose paths finish with normalize, while "dirname",
// "basename" and "extname" cut the given text without normalising it.
Family path_family() {
  Family family;
  family["normalize"] =
      on_path([](const Call&, const std::string& path) -> Outcome { return ok(normalize(path)); });
  family["join"] = on_paths([](const Call&, const std::vector<std::string>& parts) -> Outcome {
    return ok(join(parts));
  });
  family["resolve"] = on_paths([](const Call&, const std::vector<std::string>& parts) -> Outcome {
    // Relative parts count from the shell process's current directory, which is also the answer
    // when there are no parts. ["a", "/b", "c"] gives "/b/c".
    std::filesystem::path resolved = std::filesystem::current_path();
    for (const auto& part : parts) resolved /= part;  // an absolute part starts again
    return ok(normalize(resolved.string()));
  });
  family["dirname"] = on_path([](const Call&, const std::string& path) -> Outcome {
    // "/a/b" gives "/a" and "/" gives itself. A bare name such as "notes" has no parent in its
    // text and is refused, not answered with ".".
    auto parent = std::filesystem::path(path).parent_path().string();
    if (parent.empty()) return base::fail("Couldn't get the parent directory");
    return ok(parent);
  });
  family["basename"] = on_path([](const Call& call, const std::string& path) -> Outcome {
    std::string name = std::filesystem::path(path).filename().string();
    const std::string ext = optional_text(call, "ext");
    // The ending is compared as plain text, dot included: "report.txt" with ".txt" gives "report",
    // with "txt" it gives "report.". A path ending in a slash has an empty name.
    if (name.ends_with(ext)) name.resize(name.size() - ext.size());
    return ok(name);
  });
  family["extname"] = on_path([](const Call&, const std::string& path) -> Outcome {
    // Only the last extension counts: "a.tar.gz" gives "gz". A name like ".profile" has none and
    // is refused.
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext.empty()) return base::fail("Couldn't get the extension of the file");
    // Drops the leading dot. The text is not empty here, so a name ending in a dot gives an empty
    // string.
    return ok(ext.substr(1));
  });
  family["is_absolute"] = on_path([](const Call&, const std::string& path) -> Outcome {
    return ok(std::filesystem::path(path).is_absolute());
  });
  family["resolve_directory"] = [](const Call& call) -> Outcome {
    const auto directory = unsigned_argument(member(call.args, "directory"), "directory");
    if (!directory) return std::unexpected(directory.error());
    auto base = resolve_base_directory(*directory);
    // A number outside the table and a folder that can't be determined get the same answer.
    if (!base) return base::fail("unknown path");
    std::filesystem::path path = *base;
    if (const std::string below = optional_text(call, "path"); !below.empty()) path /= below;
    return ok(normalize(path.string()));
  };
  return family;
}

}  // namespace tevani::bridge
