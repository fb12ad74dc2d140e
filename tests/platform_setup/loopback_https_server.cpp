#include "platform_setup/loopback_https_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace corvane::testing {
namespace {

// Casts the stored void* back to the SSL_CTX it holds.
SSL_CTX* context_of(void* context) {
  return static_cast<SSL_CTX*>(context);
}

// Statuses without a listed phrase get the placeholder Status, so respond still builds a complete
// status line, for example for 500.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

LoopbackHttpsServer::LoopbackHttpsServer(const std::filesystem::path& certificate,
                                         const std::filesystem::path& key) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  context_ = context;
  if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("cannot load the server's certificate");

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so bind picks a free port, which getsockname then reads back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  // The thread starts last, once the context and listener exist, since serve and answer use both.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  // serve rechecks stopping_ after each 50 ms poll and a stalled answer rechecks it every 20 ms,
  // so join returns soon after this.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(context_of(context_));
}

void LoopbackHttpsServer::route(const std::string& path, std::string response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

void LoopbackHttpsServer::respond(const std::string& path, int status, std::string_view body) {
  route(path, fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", status,
                          reason(status), body.size(), body));
}

void LoopbackHttpsServer::redirect(const std::string& path, std::string_view location) {
  route(path,
        fmt::format("HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                    location));
}

void LoopbackHttpsServer::stall(const std::string& path, std::string head) {
  std::lock_guard lock(mutex_);
  stalls_[path] = std::move(head);
}

std::string LoopbackHttpsServer::url(std::string_view path) const {
  return fmt::format("https://127.0.0.1:{}{}", port_, path);
}

std::vector<std::string> LoopbackHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> LoopbackHttpsServer::request_heads() const {
  std::lock_guard lock(mutex_);
  return request_heads_;
}

void LoopbackHttpsServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    // Accepted sockets are close-on-exec too; they appear after the probing test's snapshot as
    // network sockets, so an inheritable one would be reported as the transfer's.
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Five-second receive and send limits keep a silent or stuck client from holding the single
    // serving thread indefinitely.
    timeval limit{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    answer(connection);
    ::close(connection);
  }
}

void LoopbackHttpsServer::answer(int connection) {
  SSL* tls = SSL_new(context_of(context_));
  SSL_set_fd(tls, connection);
  if (SSL_accept(tls) == 1) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line ending the head or until 64 KiB have arrived; any body bytes read
    // along with the head are ignored.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const int count = SSL_read(tls, buffer, sizeof buffer);
      if (count <= 0) break;
      request.append(buffer, static_cast<std::size_t>(count));
    }
    // The path is the text between the first two spaces of the request line, so GET /file HTTP/1.1
    // gives /file, and a query string stays part of the path.
    const auto path_start = request.find(' ');
    const auto path_end = request.find(' ', path_start + 1);
    if (path_start != std::string::npos && path_end != std::string::npos) {
      const std::string path = request.substr(path_start + 1, path_end - path_start - 1);
      std::string response;
      bool stalled = false;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
        request_heads_.push_back(request.substr(0, request.find("\r\n\r\n")));
        // A stall entry takes precedence over a route for the same path.
        if (const auto stall = stalls_.find(path); stall != stalls_.end()) {
          response = stall->second;
          stalled = true;
        } else if (const auto found = routes_.find(path); found != routes_.end()) {
          response = found->second;
        } else {
          response = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
        }
      }
      // After a stall head the connection stays open with no further data until stopping_ is set,
      // so the client sees a transfer that stops mid-body.
      SSL_write(tls, response.data(), static_cast<int>(response.size()));
      while (stalled && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      SSL_shutdown(tls);
    }
  }
  // Clears this thread's OpenSSL error queue so a failed handshake or read leaves no stale errors
  // for the next connection.
  ERR_clear_error();
  SSL_free(tls);
}

}  // namespace corvane::testing
