/*
 * Builds and tears down a test runtime for the agent link: an io_context run by a fixed number of
 * threads, a temporary folder holding the test agent's socket, a fake environment naming that
 * socket, and a connection manager whose connector reads it. Long-lived tasks each get a strand
 * and a cancellation signal kept in tasks_, so the destructor can cancel them; run() makes the
 * calling thread wait for a one-off coroutine. Teardown goes in order: cancel tasks, stop the
 * streams, stop the agent, release the runtime threads, then drain what the connection manager
 * posts as it closes.
 */
#include "connection/grpc/link_harness.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "connection/agent/keep_grpc_alive.h"
#include "connection/transport/pipe_connector.h"
#include "support/log_capture.h"

namespace corvane::testing {

namespace {

std::string make_temp_folder() {
  // mkdtemp replaces the trailing XXXXXX in place, so the edited buffer is the folder's name.
  std::string pattern = (std::filesystem::temp_directory_path() / "agent-link-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// A coroutine of its own, so that nothing it uses lives in a lambda.
asio::awaitable<void> keep_alive(agent::AgentState& state, link::LinkContext link) {
  (void)co_await agent::keep_grpc_alive(state, std::move(link));
}

}  // namespace

// work_ exists before any thread calls run(), so the threads wait for work instead of returning
// from an empty queue.
LinkHarness::LinkHarness(unsigned threads) : work_(context_.get_executor()), folder_(make_temp_folder()) {
  LogCapture::instance();
  agent_ = std::make_unique<TestAgent>(folder_ + "/tessary.sock");
  environment_.set(std::string(transport::kPipeVariable), agent_->socket_path());
  connections_ = std::make_unique<conn::ConnectionManager>([this](asio::any_io_executor executor) {
    return transport::pipe_connector(std::move(executor), environment_);
  });
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      context_.run();
      // Counted so the destructor can tell when every thread has left run() on its own.
      ++finished_threads_;
    });
  }
}

LinkHarness::~LinkHarness() {
  // Emitted on the task's own strand, not on this thread; the lambda holds a copy of the shared
  // signal so it outlives the loop.
  for (auto& task : tasks_) {
    asio::post(task.strand, [signal = task.signal] { signal->emit(asio::cancellation_type::terminal); });
  }
  run([this]() -> asio::awaitable<void> {
    auto channels = co_await state_.channels->lock();
    (void)channels->stream_stop_tx.send(true);
  });
  agent_->stop();
  work_.reset();
  // Up to 5 s for the threads to finish once work_ is gone; if they don't, stop() below forces
  // them out.
  eventually([this] { return finished_threads_.load() == threads_.size(); }, std::chrono::seconds(5));
  context_.stop();
  for (auto& thread : threads_) thread.join();
  // The cached channel closes its connection through the runtime; let that
  // run now, so nothing is left for the runtime's own destruction.
  connections_.reset();
  // A stopped context must be restarted before it runs again; run_for bounds this drain at 2 s on
  // this thread.
  context_.restart();
  context_.run_for(std::chrono::seconds(2));
  std::filesystem::remove_all(folder_);
}

void LinkHarness::spawn(std::function<asio::awaitable<void>()> body) {
  Task task{asio::make_strand(context_), std::make_shared<asio::cancellation_signal>()};
  // With detached the task's outcome, an exception included, is dropped.
  asio::co_spawn(task.strand, body(), asio::bind_cancellation_slot(task.signal->slot(), asio::detached));
  tasks_.push_back(std::move(task));
}

void LinkHarness::start_link(link::LinkTiming timing) {
  spawn([this, timing] {
    return keep_alive(state_, link::LinkContext{*connections_, context_.get_executor(), timing});
  });
}

void LinkHarness::start_notification_forwarder() {
  spawn([this] { return agent::forward_notifications(state_, emitter_); });
}

void LinkHarness::start_command_forwarder() {
  spawn([this] { return agent::forward_commands(state_, emitter_); });
}

void LinkHarness::start_health_forwarder(agent::ForwarderTiming timing) {
  spawn([this, timing] { return agent::forward_health(state_, emitter_, *connections_, timing); });
}

void LinkHarness::run(std::function<asio::awaitable<void>()> body) {
  // Only waits, so it needs at least one runtime thread; an exception from body is rethrown here
  // by get().
  asio::co_spawn(context_, body(), asio::use_future).get();
}

bool LinkHarness::streams_running() {
  bool running = false;
  run([&]() -> asio::awaitable<void> {
    running = (co_await state_.channels->lock())->streams_running->load();
  });
  return running;
}

void LinkHarness::clear_streams_running() {
  run([&]() -> asio::awaitable<void> { (co_await state_.channels->lock())->streams_running->store(false); });
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // The condition is checked before the deadline, so even a zero timeout tests it once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<std::string> log_records(std::string_view text) {
  std::vector<std::string> found;
  for (auto& record : LogCapture::instance().records()) {
    if (record.find(text) != std::string::npos) found.push_back(std::move(record));
  }
  return found;
}

std::size_t log_count(std::string_view text) {
  return log_records(text).size();
}

}  // namespace corvane::testing
