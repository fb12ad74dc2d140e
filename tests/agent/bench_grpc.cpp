// bench-grpc: our client against grpc++'s, both against the same test agent,
// which runs in a process of its own. Each workload starts its own agent and
// connects both clients before any timing; a warm-up round of both comes
// first, then the rounds alternate which client goes first. Prints p10, p50
// and p90 per client, the CPU time per operation of the client and of the
// agent while that client ran (nanosecond clocks), the throughput of streams,
// and the ratio ours / grpc++ of the medians (at most 1.0: ours is at least as
// fast).
//
//   bench-grpc [--rounds N] [--agent PATH]   (default: test-agent beside this program)
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "agent/test_runtime.h"
#include "agent/v1/tessary.grpc.pb.h"
#include "connection/agent_client/tessary_client.h"
#include "connection/transport/local_pipe.h"
#include "support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvane::agent::v1::TessaryServiceClient;
using TheirStub = agent::v1::TessaryService::Stub;

struct Workload {
  const char* name;
  int items;             // per stream; 0 for HealthCheck round trips
  std::size_t item_bytes;  // 0: the sample notification as it is
  int calls = 1;         // operations per round
};

const Workload kWorkloads[] = {
    {"HealthCheck round trip", 0, 0, 1000},
    {"stream, 10,000 small items", 10'000, 0},
    {"stream, 1,024 items of 64 KiB", 1024, 64 * 1024},
    {"stream, 64 items of 1 MiB", 64, 1024 * 1024},
    {"stream, 16 items of 4 MiB", 16, 4 * 1024 * 1024},
};

std::chrono::nanoseconds process_cpu() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Time the agent process has spent on a CPU, all its threads, from the
// scheduler's statistics.
std::chrono::nanoseconds agent_cpu(int pid) {
  long long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream schedstat(task.path() / "schedstat");
    long long on_cpu = 0;
    schedstat >> on_cpu;
    total += on_cpu;
  }
  return std::chrono::nanoseconds(total);
}

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5)];
}

struct Side {
  const char* name;
  std::vector<double> samples;  // microseconds per call, or milliseconds per stream
  std::chrono::nanoseconds client_cpu{};
  std::chrono::nanoseconds agent_cpu{};
  long operations = 0;
};

// Runs one round of a side, keeping its samples and CPU times unless it is the warm-up.
void timed(Side& side, int agent_pid, bool keep, const std::function<std::vector<double>()>& round) {
  const auto cpu = process_cpu();
  const auto agent = agent_cpu(agent_pid);
  auto samples = round();
  if (!keep) return;
  side.client_cpu += process_cpu() - cpu;
  side.agent_cpu += agent_cpu(agent_pid) - agent;
  side.operations += static_cast<long>(samples.size());
  side.samples.insert(side.samples.end(), samples.begin(), samples.end());
}

std::vector<double> our_round(corvane::testing::TestRuntime& runtime, const TessaryServiceClient& ours,
                              const Workload& workload) {
  return runtime.run([&]() -> asio::awaitable<std::vector<double>> {
    std::vector<double> samples;
    if (workload.items == 0) {
      for (int i = 0; i < workload.calls; ++i) {
        const auto start = Clock::now();
        auto reply = co_await ours.health_check({});
        if (!reply) throw std::runtime_error(reply.error().debug());
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
      co_return samples;
    }
    const auto start = Clock::now();
    auto opened = co_await ours.watch_notifications({});
    if (!opened) throw std::runtime_error(opened.error().debug());
    for (int i = 0; i < workload.items; ++i) {
      auto item = co_await opened->message();
      if (!item || !item->has_value()) throw std::runtime_error("our stream ended early");
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    co_return samples;
  }(), std::chrono::seconds(600));
}

std::vector<double> their_round(TheirStub& theirs, const Workload& workload) {
  std::vector<double> samples;
  if (workload.items == 0) {
    for (int i = 0; i < workload.calls; ++i) {
      ::grpc::ClientContext call;
      agent::v1::HealthCheckResponse reply;
      const auto start = Clock::now();
      if (!theirs.HealthCheck(&call, {}, &reply).ok()) throw std::runtime_error("grpc++ HealthCheck failed");
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return samples;
  }
  ::grpc::ClientContext call;
  const auto start = Clock::now();
  auto reader = theirs.WatchNotifications(&call, {});
  agent::v1::WatchNotificationsResponse item;
  for (int i = 0; i < workload.items; ++i) {
    if (!reader->Read(&item)) throw std::runtime_error("the grpc++ stream ended early");
  }
  samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  call.TryCancel();
  reader->Finish();
  return samples;
}

corvane::grpc::Channel connect_ours(corvane::testing::TestRuntime& runtime, const std::string& path) {
  auto executor = runtime.executor();
  // A named connector and options, not temporaries: GCC 12 mis-copies
  // temporaries converted into coroutine parameters.
  corvane::grpc::Connector connector =
      [executor, path]() -> asio::awaitable<corvane::Result<std::unique_ptr<corvane::grpc::ByteStream>>> {
    co_return corvane::transport::open_local_pipe(executor, path);
  };
  const corvane::grpc::ChannelOptions options;
  auto connected = runtime.run(corvane::grpc::Channel::connect(executor, connector, options));
  if (!connected) throw std::runtime_error(connected.error().debug());
  return *connected;
}

void print(const Workload& workload, const Side& side) {
  const bool stream = workload.items > 0;
  const double operations = static_cast<double>(std::max(side.operations, 1L));
  const double p50 = percentile(side.samples, 0.5);
  std::printf("%-30s %-7s %10.1f %10.1f %10.1f %-3s %12.1f %12.1f", workload.name, side.name,
              percentile(side.samples, 0.1), p50, percentile(side.samples, 0.9), stream ? "ms" : "us",
              static_cast<double>(side.client_cpu.count()) / operations / 1000.0,
              static_cast<double>(side.agent_cpu.count()) / operations / 1000.0);
  if (stream && workload.item_bytes > 0) {
    const double mib = static_cast<double>(workload.items) * static_cast<double>(workload.item_bytes) / (1 << 20);
    std::printf(" %10.1f MiB/s", mib / (p50 / 1000.0));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  std::string agent_program = (std::filesystem::path(argv[0]).parent_path() / "test-agent").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--agent") agent_program = argv[i + 1];
  }

  std::printf("%d rounds after a warm-up, alternating which client goes first\n", rounds);
  std::printf("%-30s %-7s %10s %10s %10s %-3s %12s %12s %16s\n", "workload", "client", "p10", "p50", "p90", "",
              "client CPU", "agent CPU", "throughput");
  std::printf("%-30s %-7s %10s %10s %10s %-3s %12s %12s\n", "", "", "", "", "", "", "us per op", "us per op");
  for (const auto& workload : kWorkloads) {
    corvane::testing::TempFolder folder;
    const auto socket = folder.file("bench.sock");
    corvane::testing::ChildOptions options;
    options.arguments = {"--socket", socket};
    if (workload.items > 0) {
      options.arguments.insert(options.arguments.end(), {"--items", std::to_string(workload.items), "--item-bytes",
                                                         std::to_string(workload.item_bytes)});
    }
    const corvane::testing::RunningChild agent(agent_program, options, "ready");

    // Our client runs on a runtime of one thread; grpc++'s on this thread.
    corvane::testing::TestRuntime runtime(1);
    const TessaryServiceClient ours(connect_ours(runtime, socket));
    ::grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(4 * 1024 * 1024 + 64);
    auto their_channel =
        ::grpc::CreateCustomChannel("unix:" + socket, ::grpc::InsecureChannelCredentials(), arguments);
    if (!their_channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10))) return 1;
    auto theirs = agent::v1::TessaryService::NewStub(their_channel);

    Side our_side{"ours", {}};
    Side their_side{"grpc++", {}};
    for (int round = 0; round <= rounds; ++round) {
      const bool keep = round > 0;
      const auto run_ours = [&] { timed(our_side, agent.pid(), keep, [&] { return our_round(runtime, ours, workload); }); };
      const auto run_theirs = [&] { timed(their_side, agent.pid(), keep, [&] { return their_round(*theirs, workload); }); };
      if (round % 2 == 0) {
        run_ours();
        run_theirs();
      } else {
        run_theirs();
        run_ours();
      }
    }
    print(workload, our_side);
    print(workload, their_side);
    std::printf("%-30s ratio   p50 %.3f   client CPU %.3f\n", "",
                percentile(our_side.samples, 0.5) / percentile(their_side.samples, 0.5),
                static_cast<double>(our_side.client_cpu.count()) / static_cast<double>(their_side.client_cpu.count()));
    std::fflush(stdout);
  }
  return 0;
}
