// A blocking HTTPS client for worker threads: one GET, the body handed over
// chunk by chunk. Certificates are checked against the system's certificate
// authorities (or a file of authorities named by the caller) and the host name
// must match; neither check can be turned off.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"

namespace tevani::platform {

struct HttpRequest {
  std::string url;
  std::map<std::string, std::string> headers;
  std::string user_agent;
  // PEM authorities trusted instead of the system's; the system's when unset.
  std::optional<std::filesystem::path> trust_file;
};

struct HttpResponse {
  int status = 0;
  std::string reason;                          // as the server sent it
  std::map<std::string, std::string> headers;  // names in lower case
};

// The standard reason phrase of a status code, or nothing when it has none.
std::optional<std::string> http_reason_phrase(int status);

// Called with the response head before the body; answer false to skip reading it.
using HeadHandler = std::function<bool(const HttpResponse&)>;
// Called with each piece of the body; answer false to stop reading there.
using ChunkHandler = std::function<bool(std::span<const std::uint8_t>)>;

// A failure before the head arrived or while reading the body carries the
// client's description.
base::Result<HttpResponse> http_get(const HttpRequest& request, const HeadHandler& on_head,
                                    const ChunkHandler& on_chunk);

}  // namespace tevani::platform
