/*
 * Holds finished responses under numeric ids, each tagged with the window label and document that
 * may collect it; an entry leaves by one matching take or by a sweep of its page.
 */
#include "bridge/channels.hpp"

#include <utility>

namespace tevani::bridge {

// Zero is never handed out: after 4294967295 the counter wraps to 0 and steps on to 1, or further
// while ids are still parked.
std::uint32_t ChannelTable::park(std::string window_label, std::uint64_t document,
                                 Response response) {
  // Ids wrap after four billion results; a live channel is never overwritten.
  while (next_ == 0 || channels_.contains(next_)) ++next_;
  const std::uint32_t id = next_++;
  channels_.emplace(id, Channel{std::move(window_label), document, std::move(response)});
  return id;
}

std::optional<Response> ChannelTable::take(std::string_view window_label, std::uint64_t document,
                                           std::uint32_t id) {
  const auto found = channels_.find(id);
  // A wrong page gets the same empty answer as an unknown id, and the entry stays for its owner.
  if (found == channels_.end() || found->second.window_label != window_label ||
      found->second.document != document)
    return std::nullopt;
  Response response = std::move(found->second.response);
  channels_.erase(found);
  return response;
}

void ChannelTable::keep_only(std::string_view window_label, std::uint64_t document) {
  std::erase_if(channels_, [&](const auto& entry) {
    return entry.second.window_label == window_label && entry.second.document != document;
  });
}

void ChannelTable::forget(std::string_view window_label) {
  std::erase_if(channels_,
                [&](const auto& entry) { return entry.second.window_label == window_label; });
}

}  // namespace tevani::bridge
