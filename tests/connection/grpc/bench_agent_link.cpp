// bench-agent-link: the agent link against the test agent for a while, with
// 1 s health checks and a notification list every 100 ms. Prints the link's
// CPU time, its resident memory over the run and the latency from the agent's
// send to the emitter call.
//
//   bench-agent-link [--seconds N]
//
// The agent runs in a child process, so the figures are the link's alone.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/test_agent.h"
#include "agent/v1/tessary.pb.h"
#include "connection/agent/forwarders.h"
#include "connection/agent/keep_grpc_alive.h"
#include "connection/transport/pipe_connector.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock time in nanoseconds. Parent and child both call it, so the child's send stamp and
// the parent's receive stamp can be subtracted.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The child: serves the socket and pushes a list every 100 ms whose one
// notification carries the send time (steady clock, shared by all processes).
[[noreturn]] void run_agent(const std::string& socket_path) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  corvane::testing::TestAgent agent(socket_path);
  // Exits at once on failure, so the forked child never goes on into the parent's code.
  if (!agent.start()) std::_Exit(1);
  // `next` advances from a fixed start, so time lost to sleeping or pushing does not accumulate
  // into drift.
  for (auto next = Clock::now();; next += std::chrono::milliseconds(100)) {
    std::this_thread::sleep_until(next);
    ::agent::v1::WatchNotificationsResponse response;
    auto* notification = response.add_notifications();
    notification->set_type(::agent::v1::NOTIFICATION_TYPE_REBOOT);
    // The send time travels as the notification's id, in decimal, and is parsed back by the
    // emitter.
    notification->set_id(std::to_string(now_ns()));
    agent.push(corvane::testing::Stream::notifications, response.SerializeAsString());
  }
}

// An environment that names the agent's socket and nothing else.
class PipeOnly final : public corvane::platform::Environment {
 public:
  explicit PipeOnly(std::string path) : path_(std::move(path)) {}
  // Returns the socket path for the pipe variable alone; any other name is reported as unset.
  std::optional<std::string> get(std::string_view name) const override {
    if (name == corvane::transport::kPipeVariable) return path_;
    return std::nullopt;
  }

 private:
  std::string path_;
};

class LatencyEmitter final : public corvane::agent::EventEmitter {
 public:
  corvane::Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload, Taken taken) override {
    // The receive time is taken first, before the taken callback, so the callback's cost is left
    // out of the latency.
    const auto received = now_ns();
    if (taken) taken();
    // Other events and empty lists are acknowledged without a measurement; only the first
    // notification of a list is read.
    if (event != "notification" || payload.empty()) return {};
    const auto sent = std::stoll(payload[0]["id"].get<std::string>());
    // The lock is needed because two worker threads run the context and may both emit.
    std::lock_guard lock(mutex_);
    latencies_.push_back(std::chrono::nanoseconds(received - sent));
    return {};
  }

  // Only the notifications' latency is measured.
  corvane::Result<void> emit_retained(std::string_view event, const nlohmann::ordered_json& payload,
                                      Taken taken) override {
    return emit(event, payload, std::move(taken));
  }

  std::vector<std::chrono::nanoseconds> latencies() {
    std::lock_guard lock(mutex_);
    return latencies_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> latencies_;
};

// Finds the line that begins with the field name and parses what follows. stol skips the leading
// blanks and stops before " kB". Returns -1 if the field is missing.
long resident_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

std::chrono::microseconds cpu_time() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // User and system time together; the microsecond parts may add up to more than a second, which
  // chrono's addition absorbs.
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Discards the loop's result; it only has to keep running.
asio::awaitable<void> keep_alive(corvane::agent::AgentState& state,
                                 corvane::conn::ConnectionManager& connections,
                                 asio::any_io_executor runtime) {
  (void)co_await corvane::agent::keep_grpc_alive(
      state, corvane::link::LinkContext{connections, std::move(runtime), {}});
}

double micros(std::chrono::nanoseconds value) {
  return static_cast<double>(value.count()) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
  }
  const auto folder =
      std::filesystem::temp_directory_path() / ("bench-agent-link-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string socket_path = (folder / "tessary.sock").string();
  // The fork comes before any thread is created here, so the child starts with only this one
  // thread.
  const pid_t child = ::fork();
  if (child == 0) run_agent(socket_path);

  asio::io_context context;
  // Keeps run() from returning while the detached coroutines wait on timers or the socket.
  auto work = asio::make_work_guard(context);
  const PipeOnly environment(socket_path);
  corvane::conn::ConnectionManager connections([&environment](asio::any_io_executor executor) {
    return corvane::transport::pipe_connector(std::move(executor), environment);
  });
  corvane::agent::AgentState state;
  LatencyEmitter emitter;
  asio::co_spawn(context, corvane::agent::forward_notifications(state, emitter), asio::detached);
  asio::co_spawn(context, corvane::agent::forward_commands(state, emitter), asio::detached);
  asio::co_spawn(context, corvane::agent::forward_health(state, emitter, connections), asio::detached);
  asio::co_spawn(context, keep_alive(state, connections, context.get_executor()), asio::detached);
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) workers.emplace_back([&] { context.run(); });

  // Leave the start (connect, first streams) out of the steady-state figures.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Latencies recorded during the first two seconds are counted here and dropped below.
  const auto warm_latencies = emitter.latencies().size();
  const auto cpu_start = cpu_time();
  const auto wall_start = Clock::now();
  std::printf("%6s %10s\n", "second", "rss KiB");
  for (int second = 0; second <= seconds; second += 5) {
    std::printf("%6d %10ld\n", second, resident_kib("VmRSS:"));
    std::fflush(stdout);
    // Sleeping until an offset from the start keeps the samples 5 s apart, however long printing
    // takes.
    if (second < seconds) std::this_thread::sleep_until(wall_start + std::chrono::seconds(second + 5));
  }
  const auto cpu = cpu_time() - cpu_start;
  const auto wall = Clock::now() - wall_start;

  auto latencies = emitter.latencies();
  latencies.erase(latencies.begin(), latencies.begin() + static_cast<std::ptrdiff_t>(warm_latencies));
  std::sort(latencies.begin(), latencies.end());
  // The index is p × (n − 1), truncated. With 600 latencies, p99 gives 593.01, so entry 593 is
  // used.
  const auto percentile = [&](double p) {
    if (latencies.empty()) return std::chrono::nanoseconds(0);
    return latencies[static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1))];
  };
  // CPU microseconds over wall microseconds: 30 ms over 60 s gives 0.050 %.
  const double cpu_share =
      100.0 * static_cast<double>(cpu.count()) /
      static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(wall).count());
  std::printf("cpu time: %.1f ms over %.1f s (%.3f%% of one core)\n",
              static_cast<double>(cpu.count()) / 1000.0, std::chrono::duration<double>(wall).count(),
              cpu_share);
  std::printf("peak rss: %ld KiB\n", resident_kib("VmHWM:"));
  std::printf("notification latency over %zu lists: median %.0f us, p99 %.0f us, max %.0f us\n",
              latencies.size(), micros(percentile(0.5)), micros(percentile(0.99)),
              micros(latencies.empty() ? std::chrono::nanoseconds(0) : latencies.back()));
  std::fflush(stdout);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child is killed and reaped before the socket's folder is removed.
  std::filesystem::remove_all(folder);
  // The link runs for the life of the process, as in the program.
  std::_Exit(latencies.empty() ? 1 : 0);
}
