// bench-grpc: our client against grpc++'s, on the same test agent and socket
// in the same run. Prints each side's median and the ratio ours / grpc++
// (at most 1.0 means ours is at least as fast).
//
//   bench-grpc [--rounds N]
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/sample_notification.h"
#include "agent/test_agent.h"
#include "agent/test_runtime.h"
#include "agent/v1/tessary.grpc.pb.h"
#include "connection/agent_client/tessary_client.h"
#include "connection/transport/local_pipe.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;
using corvane::testing::Stream;

constexpr int kStreamItems = 10'000;

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

corvane::grpc::Channel connect_ours(corvane::testing::TestRuntime& runtime, const std::string& path) {
  auto executor = runtime.executor();
  // A named connector, not a temporary: GCC 12 mis-copies temporaries
  // converted into coroutine parameters.
  corvane::grpc::Connector connector =
      [executor, path]() -> asio::awaitable<corvane::Result<std::unique_ptr<corvane::grpc::ByteStream>>> {
    co_return corvane::transport::open_local_pipe(executor, path);
  };
  auto connected = runtime.run(corvane::grpc::Channel::connect(executor, connector));
  if (!connected) throw std::runtime_error(connected.error().debug());
  return *connected;
}

struct Measure {
  std::vector<double> ours;
  std::vector<double> theirs;
  void print(const char* what, const char* unit) const {
    const double a = median(ours);
    const double b = median(theirs);
    std::printf("%-32s ours %10.1f %s   grpc++ %10.1f %s   ratio %.3f\n", what, a, unit, b, unit, a / b);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  if (argc == 3 && std::string(argv[1]) == "--rounds") rounds = std::max(1, std::atoi(argv[2]));
  const int calls_per_round = 1000;

  corvane::testing::TempFolder folder;
  corvane::testing::TestAgent agent(folder.file("bench.sock"));
  std::vector<std::string> items(
      kStreamItems, corvane::testing::sample_notifications_body(std::chrono::system_clock::now()));
  agent.set_on_open(Stream::notifications, items);
  if (!agent.start()) return 1;

  // Our client runs on a runtime of one thread; grpc++'s on this thread.
  corvane::testing::TestRuntime runtime(1);
  auto channel = connect_ours(runtime, agent.socket_path());
  corvane::agent::v1::TessaryServiceClient ours(channel);
  auto theirs = agent::v1::TessaryService::NewStub(
      ::grpc::CreateChannel("unix:" + agent.socket_path(), ::grpc::InsecureChannelCredentials()));

  Measure health;
  Measure stream;
  for (int round = 0; round < rounds; ++round) {
    // HealthCheck round trips, one after another.
    runtime.run([&]() -> asio::awaitable<bool> {
      for (int i = 0; i < calls_per_round; ++i) {
        const auto start = Clock::now();
        auto reply = co_await ours.health_check({});
        if (!reply) throw std::runtime_error(reply.error().debug());
        health.ours.push_back(Micros(Clock::now() - start).count());
      }
      co_return true;
    }());
    for (int i = 0; i < calls_per_round; ++i) {
      ::grpc::ClientContext call;
      agent::v1::HealthCheckResponse reply;
      const auto start = Clock::now();
      if (!theirs->HealthCheck(&call, {}, &reply).ok()) return 1;
      health.theirs.push_back(Micros(Clock::now() - start).count());
    }

    // 10,000 stream items, from the call's start to the last item.
    runtime.run([&]() -> asio::awaitable<bool> {
      const auto start = Clock::now();
      auto opened = co_await ours.watch_notifications({});
      if (!opened) throw std::runtime_error(opened.error().debug());
      for (int i = 0; i < kStreamItems; ++i) {
        auto item = co_await opened->message();
        if (!item || !item->has_value()) throw std::runtime_error("stream ended early");
      }
      stream.ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      co_return true;
    }());
    {
      ::grpc::ClientContext call;
      const auto start = Clock::now();
      auto reader = theirs->WatchNotifications(&call, {});
      agent::v1::WatchNotificationsResponse item;
      for (int i = 0; i < kStreamItems; ++i) {
        if (!reader->Read(&item)) return 1;
      }
      stream.theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      call.TryCancel();
      reader->Finish();
    }
  }
  std::printf("%d rounds; medians per HealthCheck and per %d-item stream\n", rounds, kStreamItems);
  health.print("HealthCheck round trip", "us");
  stream.print("10,000 stream items", "ms");
  return 0;
}
