#include "feed_server.hpp"

#include <libsoup/soup.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tevani::e2e {

namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                gpointer data) noexcept {
  auto* feed = static_cast<FeedServer*>(data);
  auto answer = feed->answer(path);
  soup_server_message_set_status(message, answer.status, nullptr);
  soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY,
                                   answer.body.data(), answer.body.size());
}

}  // namespace

FeedServer::FeedServer(const std::filesystem::path& folder, unsigned port)
    : port_(port), authority_(folder / "authority.pem") {
  std::filesystem::create_directories(folder);
  const std::string d = folder.string();
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=TevaniTestAuthority -keyout " +
      d + "/authority.key -out " + d + "/authority.pem");
  run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " +
      d + "/server.csr");
  std::ofstream(folder / "server.ext")
      << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/authority.pem -CAkey " + d +
      "/authority.key -CAcreateserial -days 30 -extfile " + d + "/server.ext -out " + d +
      "/server.pem");

  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_files(
      (folder / "server.pem").c_str(), (folder / "server.key").c_str(), &error);
  if (certificate == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("feed certificate: " + message);
  }
  const std::string failure = loop_.start(
      [this, certificate]() -> std::string {
        server_ = soup_server_new("tls-certificate", certificate, nullptr);
        g_object_unref(certificate);
        soup_server_add_handler(server_, nullptr, on_request, this, nullptr);
        GInetAddress* host = g_inet_address_new_from_string("127.0.0.1");
        GSocketAddress* address = g_inet_socket_address_new(host, static_cast<guint16>(port_));
        g_object_unref(host);
        GError* problem = nullptr;
        const bool listening =
            soup_server_listen(server_, address, SOUP_SERVER_LISTEN_HTTPS, &problem);
        g_object_unref(address);
        if (listening) return "";
        std::string why = problem->message;
        g_error_free(problem);
        return why;
      },
      [this] {
        soup_server_disconnect(server_);
        g_object_unref(server_);
      });
  if (!failure.empty())
    throw std::runtime_error("feed server on port " + std::to_string(port) + ": " + failure);
}

FeedServer::~FeedServer() { stop(); }

void FeedServer::stop() { loop_.stop(); }

std::string FeedServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void FeedServer::serve(const std::string& path, unsigned status, std::string body) {
  std::lock_guard lock(mutex_);
  answers_[path] = {status, std::move(body)};
}

std::size_t FeedServer::requests(const std::string& path) {
  std::lock_guard lock(mutex_);
  return requests_[path];
}

FeedServer::Answer FeedServer::answer(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++requests_[path];
  auto found = answers_.find(path);
  return found != answers_.end() ? found->second : Answer{};
}

std::string sign_package(const std::filesystem::path& package, const std::string& trusted_comment) {
  const auto signature = package.string() + ".minisig";
  run(std::string("minisign -S -s '") + TEVANI_TEST_UPDATE_KEY + "' -m '" + package.string() +
      "' -x '" + signature + "' -t '" + trusted_comment + "'");
  return read_file(signature);
}

std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

}  // namespace tevani::e2e
