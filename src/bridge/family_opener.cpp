// The "opener" family. The shell hands links to the desktop itself; the
// permission table grants none of these commands to pages.
#include "bridge/bridge.hpp"
#include "platform/opener.hpp"

namespace tevani::bridge {

Family opener_family() {
  Family family;
  family["open_url"] = [](const Call& call, const Reply& reply) {
    auto opened = platform::open_url(call.args.at("url").get<std::string>());
    reply(opened ? ok() : error(opened.error().message));
  };
  family["reveal_item_in_dir"] = [](const Call& call, const Reply& reply) {
    auto shown = platform::reveal_file(call.args.at("path").get<std::string>());
    reply(shown ? ok() : error(shown.error().message));
  };
  return family;
}

}  // namespace tevani::bridge
