#pragma once

#include <asio/cancellation_signal.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/test_agent.h"
#include "connection/agent/agent_state.h"
#include "connection/agent/forwarders.h"
#include "connection/conn/connection_manager.h"
#include "connection/grpc/link_context.h"
#include "connection/grpc/recording_emitter.h"
#include "support/fake_environment.h"

namespace corvane::testing {

// The agent link against the test agent on a Unix socket in a temporary
// folder, with its own state, connection manager and runtime threads. Tasks
// started here are cancelled, and the runtime drained, on destruction.
class LinkHarness {
 public:
  explicit LinkHarness(unsigned threads = 2);
  ~LinkHarness();
  LinkHarness(const LinkHarness&) = delete;
  LinkHarness& operator=(const LinkHarness&) = delete;

  TestAgent& agent() { return *agent_; }
  agent::AgentState& state() { return state_; }
  conn::ConnectionManager& connections() { return *connections_; }
  RecordingEmitter& emitter() { return emitter_; }
  asio::io_context& context() { return context_; }

  // keep_grpc_alive with these pauses; the stream tasks run on the runtime.
  void start_link(link::LinkTiming timing);
  void start_notification_forwarder();
  void start_command_forwarder();
  void start_health_forwarder(agent::ForwarderTiming timing);

  // Runs `body` on the runtime and waits for it.
  void run(std::function<asio::awaitable<void>()> body);
  // The channel set's streams_running flag.
  bool streams_running();
  // Sets the flag false, as a failed stream task would.
  void clear_streams_running();

 private:
  struct Task {
    asio::strand<asio::io_context::executor_type> strand;
    std::shared_ptr<asio::cancellation_signal> signal;
  };
  void spawn(std::function<asio::awaitable<void>()> body);

  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::string folder_;
  std::unique_ptr<TestAgent> agent_;
  FakeEnvironment environment_;
  std::unique_ptr<conn::ConnectionManager> connections_;
  agent::AgentState state_;
  RecordingEmitter emitter_;
  std::vector<Task> tasks_;
  std::atomic<unsigned> finished_threads_{0};
  std::vector<std::thread> threads_;
};

// Polls `condition` until it holds or `timeout` has passed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// How many captured log records contain `text`.
std::size_t log_count(std::string_view text);

// The captured log records that contain `text`.
std::vector<std::string> log_records(std::string_view text);

}  // namespace corvane::testing
