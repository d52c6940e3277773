// What the window shell offers pages to talk to the program: a URL scheme
// whose requests the program answers, a script message handler, and scripts
// placed into every page at document start (top frame only).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window_config.hpp"

namespace tevani::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
  std::string window_label;  // empty when the web view is already gone
  std::string method;
  std::string path;  // as requested, still percent-encoded
  Headers headers;
  std::vector<std::uint8_t> body;
};

struct HttpReply {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  Headers headers;
};

// Answers one request, once, from any thread.
using SchemeResponder = std::function<void(HttpReply)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

struct PostedMessage {
  std::string window_label;
  std::string page_url;  // the top page of the web view that posted
  std::string text;
};
using MessageHandler = std::function<void(PostedMessage)>;

// The scripts for a new web view, in injection order.
using InitScripts = std::function<std::vector<std::string>(const WindowConfig& window)>;

}  // namespace tevani::platform
