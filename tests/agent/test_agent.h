#pragma once

#include <grpcpp/server.h>
#include <grpcpp/support/status.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::testing {

// How the agent answers one unary call.
struct Reply {
  std::optional<std::string> body;  // a serialised message, or any raw bytes
  ::grpc::Status status = ::grpc::Status::OK;
  std::chrono::milliseconds delay{0};
  // Sent with the response headers.
  std::vector<std::pair<std::string, std::string>> metadata{};
};

enum class Stream { notifications, commands };

// A scriptable agent.v1.TessaryService on a Unix socket. Every method is
// served through grpc++'s generic callback service, so a test can send raw,
// malformed or oversized bodies as well as real messages. Thread-safe.
class TestAgent {
 public:
  explicit TestAgent(std::string socket_path);
  ~TestAgent();
  TestAgent(const TestAgent&) = delete;
  TestAgent& operator=(const TestAgent&) = delete;

  // Listens on the socket path (a stale socket file is replaced). False when
  // the server could not start.
  bool start();
  // Ends every open call with UNAVAILABLE and stops listening; start() may
  // follow on the same path.
  void stop();
  const std::string& socket_path() const { return socket_path_; }

  // Unary answers. By default HealthCheck answers version "1.0.0-test",
  // healthy, and AcceptNotification an empty response.
  void set_health_reply(Reply reply);
  void set_accept_reply(Reply reply);
  std::size_t health_checks() const;
  // Unary calls that arrived and were neither answered nor cancelled yet.
  std::size_t open_unary_calls() const;
  std::vector<std::string> accepted_ids() const;

  // Bodies every new stream of a kind gets as soon as it opens.
  void set_on_open(Stream stream, std::vector<std::string> bodies);
  // Sends a body on every open stream of a kind.
  void push(Stream stream, std::string body);
  // Ends every open stream of a kind, after the bodies already pushed.
  void finish(Stream stream, ::grpc::Status status = ::grpc::Status::OK);
  std::size_t open_streams(Stream stream) const;
  // Waits until `count` streams of a kind were ever opened.
  bool wait_for_streams_opened(Stream stream, std::size_t count, std::chrono::milliseconds timeout) const;

  // Serialised messages, for push() and replies.
  static std::string health_body(const std::string& version, bool healthy);
  static std::string branding_body(const std::string& text);

  class StreamReactor;
  class Service;

 private:
  friend class StreamReactor;
  friend class Service;

  struct Script;
  std::string socket_path_;
  std::shared_ptr<Script> script_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<::grpc::Server> server_;
};

}  // namespace corvane::testing
