#include "fixture_server.hpp"

#include <libsoup/soup.h>

#include <future>
#include <stdexcept>

#include "static_server.hpp"

namespace tevani::e2e {

struct FixtureServer::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::unique_ptr<devserver::StaticServer> server;
  ~Loop() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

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

}  // namespace

FixtureServer::FixtureServer(unsigned port) : loop_(std::make_unique<Loop>()), port_(port) {
  std::promise<std::string> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, &started] {
    g_main_context_push_thread_default(loop_->context);
    std::string error;
    loop_->server = devserver::StaticServer::start(TEVANI_FIXTURE_APP, port_, &error);
    if (!loop_->server) {
      started.set_value(error.empty() ? "cannot listen" : error);
      g_main_context_pop_thread_default(loop_->context);
      return;
    }
    soup_server_add_handler(loop_->server->soup(), "/__report/", on_report, this, nullptr);
    loop_->server->on_request([this](const std::string& path) { count_request(path); });
    started.set_value("");
    g_main_loop_run(loop_->loop);
    loop_->server.reset();
    g_main_context_pop_thread_default(loop_->context);
  });
  std::string error = ready.get();
  if (!error.empty()) {
    thread_.join();
    throw std::runtime_error("fixture server on port " + std::to_string(port) + ": " + error);
  }
}

FixtureServer::~FixtureServer() {
  g_main_context_invoke(
      loop_->context,
      [](gpointer loop) noexcept -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_->loop);
  if (thread_.joinable()) thread_.join();
}

std::string FixtureServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FixtureServer::record(const std::string& name, const std::string& body) {
  std::lock_guard lock(mutex_);
  reports_[name].push_back(nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false));
  changed_.notify_all();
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
  if (!changed_.wait_for(lock, timeout, [&] { return reports_[name].size() >= count; }))
    return std::nullopt;
  return reports_[name][count - 1];
}

}  // namespace tevani::e2e
