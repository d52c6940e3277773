/*
 * Sorts scripts meant for a numbered document into deliver now, wait or discard, as loads commit
 * and end.
 */
#include "platform/document_state.hpp"

namespace tevani::platform {

void DocumentState::committed(std::uint64_t number, std::string url) {
  document_ = number;
  url_ = std::move(url);
  leaving_ = false;
  held_.clear();
}

std::vector<std::string> DocumentState::load_ended() {
  leaving_ = false;
  std::vector<std::string> ready;
  for (auto& [document, script] : held_)
    if (document == document_) ready.push_back(std::move(script));
  held_.clear();
  return ready;
}

void DocumentState::url_changed(std::string url, bool loading) {
  if (!loading && !leaving_ && document_ != 0) url_ = std::move(url);
}

DocumentState::Delivery DocumentState::delivery(std::uint64_t document) const {
  // Before the first commit document_ is 0 too, so the comparison alone would accept 0.
  if (document == 0 || document != document_) return Delivery::drop;
  return leaving_ ? Delivery::hold : Delivery::now;
}

void DocumentState::hold(std::uint64_t document, std::string script) {
  // Queues only on a hold verdict; under now the script is dropped as well, so callers check
  // delivery() first.
  if (delivery(document) == Delivery::hold) held_.emplace_back(document, std::move(script));
}

}  // namespace tevani::platform
