/*
 * Serves the fixture application on three loopback addresses and adds paths for slow, broken,
 * failing or held answers, for gates and for reports. Handlers run on the loop's thread while
 * tests call from their own, so the maps and counters sit behind mutex_, and changed_ wakes a test
 * that waits for a report. The server and the held messages belong to the loop's thread, and tests
 * reach them through loop_.run. A held request travels in a circle: a one-time redirect leads it
 * to /__held, and its release redirects it back.
 */
#include "fixture_server.hpp"

#include <libsoup/soup.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "static_server.hpp"

namespace tevani::e2e {

namespace {

void on_report(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
               gpointer data) noexcept {
  auto* fixture = static_cast<FixtureServer*>(data);
  const std::string name = std::string(path).substr(std::string("/__report/").size());
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  fixture->record(name, std::string(text != nullptr ? text : "", size));
  g_bytes_unref(bytes);
  soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
}

// /__download?name=N&body=B[&delay=MS]: a download suggested as N with body B
// (or &fill=C&size=S: S bytes of C),
// answered after MS milliseconds so that several can be in flight at once.
void on_download(SoupServer*, SoupServerMessage* message, const char*, GHashTable* query,
                 gpointer) noexcept {
  auto lookup = [query](const char* key) -> std::string {
    // The table is null when the URL has no query; a missing key reads as empty text, which
    // strtoul below turns into 0.
    const char* value =
        query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, key)) : nullptr;
    return value != nullptr ? value : "";
  };
  const std::string name = lookup("name");
  std::string body = lookup("body");
  // fill wins over body and only its first character counts: fill=x&size=3 gives xxx, and no size
  // gives an empty body.
  if (const std::string fill = lookup("fill"); !fill.empty())
    body.assign(std::strtoul(lookup("size").c_str(), nullptr, 10), fill[0]);
  const unsigned delay = static_cast<unsigned>(std::strtoul(lookup("delay").c_str(), nullptr, 10));
  // The extended filename form takes percent-encoded UTF-8, so the name "a b.bin" is sent as
  // a%20b.bin.
  gchar* encoded = g_uri_escape_string(name.c_str(), nullptr, FALSE);
  const std::string disposition = std::string("attachment; filename*=UTF-8''") + encoded;
  g_free(encoded);
  auto* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_append(headers, "Content-Disposition", disposition.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  // Copied, because body is gone by the time a delayed answer is written.
  soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY,
                                   body.data(), body.size());
  if (delay == 0) return;
  // The pause holds the finished response back, and the extra reference keeps the message alive
  // until the timer is destroyed, which drops it through g_object_unref.
  soup_server_message_pause(message);
  g_object_ref(message);
  GSource* timer = g_timeout_source_new(delay);
  g_source_set_callback(
      timer,
      [](gpointer data) noexcept -> gboolean {
        soup_server_message_unpause(static_cast<SoupServerMessage*>(data));
        return G_SOURCE_REMOVE;
      },
      message, g_object_unref);
  // Attached to this thread's own context so that the unpause happens on the thread that runs the
  // server; g_timeout_add would use the global default context.
  g_source_attach(timer, g_main_context_get_thread_default());
  g_source_unref(timer);
}

// /__status?code=N: an error page of the server's own with that status, which
// reports its load like the fixture pages do.
void on_status(SoupServer*, SoupServerMessage* message, const char*, GHashTable* query,
               gpointer) noexcept {
  const char* code =
      query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "code")) : nullptr;
  static const char page[] =
      "<!DOCTYPE html><title>Down for maintenance</title><script src=\"/report.js\"></script>"
      "<p>Down for maintenance</p>";
  soup_server_message_set_status(
      message, code != nullptr ? static_cast<guint>(std::strtoul(code, nullptr, 10)) : 500u,
      nullptr);
  soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, page, sizeof page - 1);
}

// /__truncated: a download whose connection ends long before its promised length.
void on_truncated(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                  gpointer) noexcept {
  // Taking the connection over keeps libsoup from framing the answer, so the text can promise
  // 1000000 bytes and deliver 13.
  GIOStream* stream = soup_server_message_steal_connection(message);
  static const char response[] =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"broken.bin\"\r\n"
      "Content-Length: 1000000\r\n\r\nonly a little";
  g_output_stream_write_all(g_io_stream_get_output_stream(stream), response, sizeof response - 1,
                            nullptr, nullptr, nullptr);
  g_io_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
}

// /__held?path=P: held by the fixture until released, then sent on to P.
void on_held(SoupServer*, SoupServerMessage* message, const char*, GHashTable* query,
             gpointer data) noexcept {
  const char* path =
      query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "path")) : nullptr;
  static_cast<FixtureServer*>(data)->hold(message, path != nullptr ? path : "/");
}

// /__gate/NAME: whether the test has opened that gate yet; never cached.
void on_gate(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
             gpointer data) noexcept {
  const std::string name = std::string(path).substr(std::string("/__gate/").size());
  const bool open = static_cast<FixtureServer*>(data)->gate_open(name);
  const std::string body = open ? "{\"open\":true}" : "{\"open\":false}";
  soup_message_headers_append(soup_server_message_get_response_headers(message), "Cache-Control",
                              "no-store");
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

bool listen_also(SoupServer* server, const char* address, unsigned port, std::string& error) {
  GInetAddress* host = g_inet_address_new_from_string(address);
  GSocketAddress* socket = g_inet_socket_address_new(host, static_cast<guint16>(port));
  g_object_unref(host);
  GError* failure = nullptr;
  const bool listening = soup_server_listen(server, socket, SoupServerListenOptions(0), &failure);
  g_object_unref(socket);
  if (!listening) {
    error = failure->message;
    g_error_free(failure);
  }
  return listening;
}

}  // namespace

FixtureServer::FixtureServer(unsigned port) : port_(port) {
  const std::string failure = loop_.start(
      [this]() -> std::string {
        std::string error;
        server_ = devserver::StaticServer::start(TEVANI_FIXTURE_APP, port_, &error);
        // An empty string means success to the check after start, so a failure without a text
        // needs one of its own.
        if (!server_) return error.empty() ? "cannot listen" : error;
        SoupServer* soup = server_->soup();
        if (!listen_on_other_hosts(error)) return error;
        soup_server_add_handler(soup, "/__report/", on_report, this, nullptr);
        soup_server_add_handler(soup, "/__download", on_download, nullptr, nullptr);
        soup_server_add_handler(soup, "/__truncated", on_truncated, nullptr, nullptr);
        soup_server_add_handler(soup, "/__status", on_status, nullptr, nullptr);
        soup_server_add_handler(soup, "/__held", on_held, this, nullptr);
        soup_server_add_handler(soup, "/__gate/", on_gate, this, nullptr);
        server_->on_request([this](const std::string& path) -> std::optional<std::string> {
          // This locks mutex_ itself and the mutex is not recursive, so it must come before the
          // lock below.
          count_request(path);
          std::lock_guard lock(mutex_);
          // A one-time redirect goes before the start page: with both set for "/", the next
          // request takes the redirect and the one after it the start page.
          if (auto once = redirects_.find(path); once != redirects_.end()) {
            std::string target = once->second;
            redirects_.erase(once);
            return target;
          }
          if (path == "/" && !start_page_.empty()) return start_page_;
          return std::nullopt;
        });
        return "";
      },
      [this] { server_.reset(); });
  if (!failure.empty())
    throw std::runtime_error("fixture server on port " + std::to_string(port) + ": " + failure);
}

FixtureServer::~FixtureServer() {
  // Comes before the stop because releasing needs the loop running; it also gives back the
  // references taken in hold.
  release_held();
  loop_.stop();
}

void FixtureServer::hold_once(const std::string& path) {
  // Escaped so that the path survives as one query value: /a&b becomes %2Fa%26b.
  gchar* escaped = g_uri_escape_string(path.c_str(), nullptr, FALSE);
  // By the time the released request comes back to path, this redirect has been used up, so it is
  // not held again.
  redirect_once(path, std::string("/__held?path=") + escaped);
  g_free(escaped);
}

void FixtureServer::hold(SoupServerMessage* message, const std::string& path) {
  soup_server_message_pause(message);
  // held_ needs no lock as long as hold runs on the loop's thread; the reference keeps the paused
  // message alive until its release.
  held_.emplace_back(SOUP_SERVER_MESSAGE(g_object_ref(message)), path);
  std::lock_guard lock(mutex_);
  // A total that release_held does not lower, so after two requests were held and released held()
  // is still 2.
  ++held_count_;
  changed_.notify_all();
}

void FixtureServer::release_held() {
  loop_.run([this] {
    // held_ is emptied first, so a second call finds nothing and each message is released once.
    // The redirect must be set before the unpause, which lets the response be written.
    for (auto& [message, path] : std::exchange(held_, {})) {
      soup_server_message_set_redirect(message, SOUP_STATUS_FOUND, path.c_str());
      soup_server_message_unpause(message);
      g_object_unref(message);
    }
  });
}

void FixtureServer::open_gate(const std::string& name) {
  std::lock_guard lock(mutex_);
  open_gates_.insert(name);
}

bool FixtureServer::gate_open(const std::string& name) {
  std::lock_guard lock(mutex_);
  return open_gates_.contains(name);
}

std::size_t FixtureServer::held() {
  std::lock_guard lock(mutex_);
  return held_count_;
}

bool FixtureServer::listen_on_other_hosts(std::string& error) {
  // A second loopback host stands for the rest of the web: a page there is
  // outside the application, yet nothing leaves the machine.
  SoupServer* soup = server_->soup();
  return listen_also(soup, outside_host, port_, error) &&
         listen_also(soup, payment_host, port_, error);
}

void FixtureServer::stop_listening() {
  // Disconnecting leaves the server object and its handlers in place, so listen_again has only the
  // addresses to add.
  loop_.run([this] { soup_server_disconnect(server_->soup()); });
}

void FixtureServer::listen_again() {
  std::string error;
  // error is filled by reference on the loop's thread and read after run returns, so run has to
  // wait for the function to finish.
  loop_.run([&] {
    if (listen_also(server_->soup(), "127.0.0.1", port_, error)) listen_on_other_hosts(error);
  });
  if (!error.empty())
    throw std::runtime_error("fixture server on port " + std::to_string(port_) + ": " + error);
}

std::string FixtureServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string FixtureServer::outside_url(const std::string& path) const {
  return std::string("http://") + outside_host + ":" + std::to_string(port_) + path;
}

void FixtureServer::record(const std::string& name, const std::string& body) {
  std::lock_guard lock(mutex_);
  // Malformed JSON becomes a discarded value that still counts as a report; an exception here
  // would leave the noexcept handler and end the program.
  reports_[name].push_back(nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false));
  changed_.notify_all();
}

void FixtureServer::set_start_page(const std::string& path) {
  std::lock_guard lock(mutex_);
  start_page_ = path;
}

void FixtureServer::redirect_once(const std::string& path, const std::string& target) {
  std::lock_guard lock(mutex_);
  redirects_[path] = target;
}

void FixtureServer::count_request(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++requests_[path];
  changed_.notify_all();
}

std::vector<nlohmann::json> FixtureServer::reports(const std::string& name) {
  std::lock_guard lock(mutex_);
  return reports_[name];
}

std::size_t FixtureServer::requests(const std::string& path) {
  std::lock_guard lock(mutex_);
  return requests_[path];
}

std::optional<nlohmann::json> FixtureServer::wait_for_report(const std::string& name,
                                                             std::size_t count,
                                                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is checked before waiting, so a report that came earlier is returned at once.
  if (!changed_.wait_for(lock, timeout, [&] { return reports_[name].size() >= count; }))
    return std::nullopt;
  // The report at that position, not the newest: count 2 with three arrived gives index 1. count
  // must be at least 1.
  return reports_[name][count - 1];
}

}  // namespace tevani::e2e
