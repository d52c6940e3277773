// Which commands pages may call, from which windows and origins. Resolved
// once from the two capability sets and never changed afterwards, so lookups
// from any thread need no lock; every page call is checked here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "base/url_pattern.hpp"

namespace tevani::bridge {

// Where a call comes from: a local page (the production origin or the
// shell's own content) or a remote page with its URL, if it has one.
struct CallOrigin {
  bool local = false;
  std::optional<base::Url> url;
};

struct Grant {
  bool local = true;  // false: remote, for URLs matching `pattern`
  std::optional<base::UrlPattern> pattern;
  std::vector<std::string> windows;  // glob patterns of window labels
};

struct CapabilitySet {
  std::string name;
  std::vector<std::string> windows;
  bool local = true;
  std::vector<std::string> remote_patterns;
  std::vector<std::string> permissions;
};

class PermissionTable {
 public:
  // Resolves the sets: each permission names one command ("family:command")
  // or a family's default set ("core:family:default").
  static PermissionTable resolve(const std::vector<CapabilitySet>& sets);
  // The sets compiled into this build, for these origins.
  static PermissionTable built_in(const base::Url& production, const base::Url& second,
                                  const base::Url& development);

  // True when some grant allows the call.
  bool allows(std::string_view command, std::string_view window, const CallOrigin& origin) const;
  // The commands granted to a window, for tests and documentation.
  std::vector<std::string> commands_for(std::string_view window) const;

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
};

// The commands of each core family's default permission set.
const std::map<std::string, std::vector<std::string>>& core_default_commands();

// Is this URL local: the shell's own content origin, or the production origin exactly?
bool is_local_origin(const base::Url& url, const base::Url& production);

}  // namespace tevani::bridge
