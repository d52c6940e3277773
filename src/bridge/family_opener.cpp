// The "opener" family. The shell hands links to the desktop itself; the
// permission table grants none of these commands to pages.
#include "bridge/arguments.hpp"
#include "bridge/bridge.hpp"
#include "platform/opener.hpp"

namespace tevani::bridge {

Family opener_family() {
  Family family;
  family["open_url"] = [](const Call& call) -> Outcome {
    auto url = string_argument(member(call.args, "url"), "url");
    if (!url) return std::unexpected(url.error());
    return outcome_of(platform::open_url(*url));
  };
  family["reveal_item_in_dir"] = [](const Call& call) -> Outcome {
    auto path = string_argument(member(call.args, "path"), "path");
    if (!path) return std::unexpected(path.error());
    return outcome_of(platform::reveal_file(*path));
  };
  return family;
}

}  // namespace tevani::bridge
