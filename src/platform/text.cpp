#include "platform/text.hpp"

#include <cstring>

namespace tevani::platform {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void wipe_text(std::string& text) {
  // Within the buffer: growing to the capacity never reallocates.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace tevani::platform
