// Results parked for the page that asked, until it fetches them with the
// channel-fetch command. A channel belongs to the web view and the document
// that parked it: no other page can fetch it by guessing its id, and it is
// freed when its document or window goes away. Not thread-safe: the bridge
// guards it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/wire.hpp"

namespace tevani::bridge {

class ChannelTable {
 public:
  // Parks a result; the id to fetch it with.
  std::uint32_t park(std::string window_label, std::uint64_t document, Response response);
  // The result, once, to the document that parked it; nothing to anyone else.
  std::optional<Response> take(std::string_view window_label, std::uint64_t document,
                               std::uint32_t id);
  // A new document is shown in the window: the channels of the others go.
  void keep_only(std::string_view window_label, std::uint64_t document);
  // The window is gone.
  void forget(std::string_view window_label);
  std::size_t size() const { return channels_.size(); }

 private:
  struct Channel {
    std::string window_label;
    std::uint64_t document = 0;
    Response response;
  };
  std::map<std::uint32_t, Channel> channels_;
  std::uint32_t next_ = 1;
};

}  // namespace tevani::bridge
