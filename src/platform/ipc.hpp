// What the window shell offers pages to talk to the program: a URL scheme
// whose requests the program answers, a script message handler, and scripts
// placed into every page at document start (top frame only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/document_state.hpp"
#include "platform/window_config.hpp"

namespace tevani::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What reading a request body gave. A body over the limit is not read on:
// its bytes are left empty.
struct BodyRead {
  enum class Outcome { complete, too_large, failed };
  Outcome outcome = Outcome::complete;
  std::vector<std::uint8_t> bytes;
};

// Reads the body of the request, at most `limit` bytes: a declared length
// over the limit is refused before anything is read. Call it at most once,
// from within the scheme handler (the main thread); the body is never read
// unless the handler asks.
using BodyReader = std::function<BodyRead(std::size_t limit)>;

struct SchemeRequest {
  std::string window_label;  // empty when the web view is already gone
  // The document of the web view when the request arrived. The engine does
  // not tell which frame asked; the Origin header is that frame's own origin.
  DocumentStamp document;
  std::string method;
  std::string path;  // as requested, still percent-encoded
  Headers headers;
  BodyReader read_body;
};

struct HttpReply {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  Headers headers;
};

// Requests on a scheme leave a page only when the page's own script has
// opened the way for each, just before sending it: it finds a function under
// this global name before any other script runs, takes it away, and calls it
// with the secret. Any other request on the scheme (a page's own fetch, a
// frame's) is stopped in the page's process, before its body is copied to the
// shell, with one line on standard error. The scheme's handler still checks
// what reaches it. Without the engine extension that does this, nothing is
// stopped early and the function does not exist.
struct SchemeGate {
  std::string function;
  std::string secret;
  std::string refused_line;  // "{name}" stands for the request's path, decoded and printable
};

// Answers one request, once, from any thread.
using SchemeResponder = std::function<void(HttpReply)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// Messages longer than this are dropped (and logged) unread.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;

struct PostedMessage {
  std::string window_label;
  // The top document of the web view when the message arrived, and its URL
  // as committed. The engine does not tell which frame posted: every frame
  // can post, and only the invoke key, which frames never get, tells the
  // top document's calls apart.
  DocumentStamp document;
  std::string page_url;
  std::string text;
};
using MessageHandler = std::function<void(PostedMessage)>;

// The scripts for a new web view, in injection order.
using InitScripts = std::function<std::vector<std::string>(const WindowConfig& window)>;

}  // namespace tevani::platform
