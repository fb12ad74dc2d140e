#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::testing {

// A TLS server on 127.0.0.1 that answers each request with the raw bytes
// routed to its path (404 otherwise) and then closes the connection. One
// connection at a time; every socket operation is bounded in time.
class LoopbackHttpsServer {
 public:
  LoopbackHttpsServer(const std::filesystem::path& certificate, const std::filesystem::path& key);
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  // `response` goes out as it is: status line, headers, body (or less of it).
  void route(const std::string& path, std::string response);
  // A response with this status, Content-Length and body.
  void respond(const std::string& path, int status, std::string_view body);
  void redirect(const std::string& path, std::string_view location);
  // Sends `head` and then nothing more until the server stops.
  void stall(const std::string& path, std::string head);

  std::string url(std::string_view path) const;
  int port() const { return port_; }
  // The paths requested so far, in order.
  std::vector<std::string> requests() const;
  // The heads of those requests: request line and header lines.
  std::vector<std::string> request_heads() const;

 private:
  void serve();
  void answer(int connection);

  void* context_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::string> routes_;
  std::map<std::string, std::string> stalls_;
  std::vector<std::string> requests_;
  std::vector<std::string> request_heads_;
  std::thread thread_;
};

}  // namespace corvane::testing
