// The connection manager and the pipe connector against the grpc++ test agent.
#include "connection/conn/connection_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <set>

#include "agent/silent_peer.h"
#include "agent/test_agent.h"
#include "agent/test_runtime.h"
#include "connection/agent_client/tessary_client.h"
#include "connection/transport/local_pipe.h"
#include "connection/transport/pipe_connector.h"
#include "support/child_process.h"
#include "support/fake_environment.h"
#include "support/log_capture.h"

namespace corvane::conn {
namespace {

using namespace std::chrono_literals;
using corvane::testing::TestAgent;

using Variables = std::map<std::string, std::string, std::less<>>;

using corvane::testing::FakeEnvironment;

// The fake takes its variables one by one.
std::unique_ptr<FakeEnvironment> environment_of(const Variables& variables) {
  auto environment = std::make_unique<FakeEnvironment>();
  for (const auto& [name, value] : variables) environment->set(name, value);
  return environment;
}

// Completes with an error at once and never opens the pipe, so a failed connector run costs
// nothing and is told apart only by the counter.
asio::awaitable<Result<std::unique_ptr<grpc::ByteStream>>> refuse_once() {
  co_return Error("simulated failure of the first attempt");
}

// Matches one whole cause string exactly, not a part of one.
bool has_cause(const Error& error, std::string_view cause) {
  return std::ranges::find(error.causes(), cause) != error.causes().end();
}

// Each test gets a freshly started agent; the ASSERT in SetUp stops the test at once if the agent
// cannot start, so no test body runs against a dead socket.
class ConnectionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(agent.start()); }

  // A manager over the pipe connector that counts the connector's runs; the
  // first `failures` runs fail without touching the pipe.
  std::unique_ptr<ConnectionManager> manager(Variables environment, int failures = 0,
                                             grpc::ChannelOptions options = {}) {
    // The environment lives in `environments` behind a unique_ptr, so the reference captured below
    // stays valid while the vector grows, as it does when one test builds a manager per case; the
    // fixture outlives every manager made in the test body.
    const auto& read = *environments.emplace_back(environment_of(environment));
    return std::make_unique<ConnectionManager>(
        [this, &read, failures](asio::any_io_executor executor) -> grpc::Connector {
          auto inner = transport::pipe_connector(executor, read);
          // The counter is raised on every run, failed or not. With failures = 1, run 1 sees 1 <=
          // 1 and is refused, and run 2 sees 2 <= 1 and reaches the pipe. The counter is atomic
          // because runs may happen on the runtime's threads.
          return [this, inner, failures] { return ++connector_runs <= failures ? refuse_once() : inner(); };
        },
        options);
  }

  Variables at_agent() { return {{"TESSARY_PIPE", agent.socket_path()}}; }

  // Drives the manager's connect coroutine to completion on the test runtime and hands back its
  // result.
  Result<grpc::Channel> connection(ConnectionManager& manager) { return runtime.run(manager.connection()); }

  // True only when a full health-check round trip over the channel returns ok.
  bool healthy(const grpc::Channel& channel) {
    return runtime.run(agent::v1::TessaryServiceClient(channel).health_check({})).ok();
  }

  std::vector<std::unique_ptr<FakeEnvironment>> environments;
  corvane::testing::TempFolder folder;
  // Declared after `folder` so that the folder exists when the agent's socket path is taken from
  // it.
  TestAgent agent{folder.file("tessary.sock")};
  corvane::testing::TestRuntime runtime{4};
  std::atomic<int> connector_runs = 0;
};

// One connector run for two calls, and equal channels, show that the second call was served from
// the cache.
TEST_F(ConnectionManagerTest, CachesTheChannelAfterTheFirstConnect) {
  auto conn = manager(at_agent());
  auto first = connection(*conn);
  ASSERT_TRUE(first) << first.error().long_form();
  auto second = connection(*conn);
  ASSERT_TRUE(second);
  EXPECT_TRUE(*first == *second);
  EXPECT_EQ(connector_runs, 1);
  EXPECT_TRUE(healthy(*second));
}

TEST_F(ConnectionManagerTest, ChildStartedAfterConnectingHoldsNoDescriptorOfTheLink) {
  std::set<std::string> before;
  // The targets open before connecting are recorded, so the difference taken below is exactly what
  // connecting opened.
  for (const auto& [descriptor, target] : corvane::testing::open_descriptors()) before.insert(target);
  auto conn = manager(at_agent());
  auto channel = connection(*conn);
  ASSERT_TRUE(channel) << channel.error().long_form();
  ASSERT_TRUE(healthy(*channel));
  std::set<std::string> opened;
  for (const auto& [descriptor, target] : corvane::testing::open_descriptors()) {
    if (!before.contains(target)) opened.insert(target);
  }
  ASSERT_FALSE(opened.empty()) << "connecting opened the agent's socket";

  // None of the descriptors the link opened may appear among those a child process would inherit.
  for (const auto& inherited : corvane::testing::descriptors_a_child_inherits()) {
    EXPECT_FALSE(opened.contains(inherited)) << inherited << " of the link was inherited";
  }
}

TEST_F(ConnectionManagerTest, ConcurrentFirstCallsShareOneAttempt) {
  struct Case {
    std::string_view name;
    int failures;         // of the connector's first runs
    int expected_runs;    // connector runs for two concurrent callers
    int expected_failed;  // callers that got an error
  };
  // With no failure, both callers share one run. With one failure, the first attempt's error
  // reaches one caller, and the other caller runs the connector a second time and succeeds: 2
  // runs, 1 error.
  const Case cases[] = {
      {"the attempt succeeds: the second caller gets its channel", 0, 1, 0},
      {"the attempt fails: the second caller makes its own", 1, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is fixture state shared by all cases, so it is reset before each one.
    connector_runs = 0;
    auto conn = manager(at_agent(), c.failures);
    // Both calls are started before either is awaited, so the second arrives while the first
    // attempt is still in flight.
    auto first = runtime.start(conn->connection());
    auto second = runtime.start(conn->connection());
    int failed = 0;
    std::vector<grpc::Channel> channels;
    for (auto* outcome : {&first, &second}) {
      auto result = outcome->get();
      if (result) {
        channels.push_back(*result);
      } else {
        ++failed;
      }
    }
    EXPECT_EQ(connector_runs, c.expected_runs);
    EXPECT_EQ(failed, c.expected_failed);
    EXPECT_TRUE(
        std::ranges::all_of(channels, [&](const auto& channel) { return channel == channels.front(); }));
  }
}

// Only the exact lowercase "true" enables demo mode; other casings, "1" and a trailing space all
// connect normally.
TEST_F(ConnectionManagerTest, DemoModeOnlyForExactlyTrue) {
  struct Case {
    std::string value;
    bool demo;
  };
  const Case cases[] = {{"true", true}, {"True", false}, {"TRUE", false}, {"1", false}, {"true ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("VL_DEMO_MODE_ENABLED=\"" + c.value + "\"");
    connector_runs = 0;
    auto environment = at_agent();
    environment.emplace("VL_DEMO_MODE_ENABLED", c.value);
    auto conn = manager(environment);
    auto channel = connection(*conn);
    if (c.demo) {
      ASSERT_FALSE(channel);
      EXPECT_EQ(channel.error().text(), "transport error");
      EXPECT_TRUE(has_cause(channel.error(), "Demo mode is enabled, not setting pipe name"));
      // A failed attempt is not cached: the second call runs the connector again, which brings the
      // count to 2.
      EXPECT_FALSE(connection(*conn)) << "nothing was cached";
      EXPECT_EQ(connector_runs, 2);
    } else {
      EXPECT_TRUE(channel) << channel.error().long_form();
    }
  }
}

TEST_F(ConnectionManagerTest, AttemptsLogInsideTheirSpanAndACachedChannelLogsNothing) {
  using corvane::testing::debug;
  using corvane::testing::error;
  auto& log = corvane::testing::LogCapture::instance();
  constexpr std::string_view kConn = "tessary_lib::connection::conn";

  // The log capture is one instance for the whole process, so it is cleared before each part's
  // expectations.
  log.clear();
  auto demo = at_agent();
  demo.emplace("VL_DEMO_MODE_ENABLED", "true");
  auto refused = manager(demo);
  EXPECT_FALSE(connection(*refused));
  EXPECT_EQ(log.lines(kConn),
            (std::vector<corvane::testing::LogLine>{
                debug(std::string(kConn), "Attempting to establish connection"),
                debug(std::string(kConn), "Demo mode is enabled, not setting pipe name"),
                error(std::string(kConn),
                      "Failed to connect to tessary: TransportError { kind: Connect, source: \"Demo mode is "
                      "enabled, not setting pipe name\" }"),
            }));
  // Every record from the failed attempt must carry the connect span's line.
  for (const auto& record : log.records()) {
    EXPECT_NE(record.find("    in tessary_lib::connection::conn::ConnectionManager->connection()\n"),
              std::string::npos)
        << record;
  }

  // The manager is built before clearing, so only the connection call's own lines are compared.
  auto conn = manager(at_agent());
  log.clear();
  ASSERT_TRUE(connection(*conn));
  EXPECT_EQ(log.lines(kConn),
            (std::vector<corvane::testing::LogLine>{
                debug(std::string(kConn), "Attempting to establish connection"),
                debug(std::string(kConn), "Connecting to tessary named pipe: " + agent.socket_path()),
                debug(std::string(kConn), "Connected to tessary"),
            }));
  // The cached call makes no attempt, so nothing at all is logged under the connection target.
  log.clear();
  ASSERT_TRUE(connection(*conn));
  EXPECT_TRUE(log.lines(kConn).empty());
}

// Whatever the attempt's outcome, the caller's next records are its own: a
// stream task outside any span logs its failure outside the connect span.
TEST_F(ConnectionManagerTest, CallerGoesOnOutsideTheConnectSpan) {
  struct Case {
    std::string_view name;
    bool demo;
  };
  const Case cases[] = {{"the attempt fails", true}, {"the attempt succeeds", false}};
  auto& log = corvane::testing::LogCapture::instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto environment = at_agent();
    if (c.demo) environment.emplace("VL_DEMO_MODE_ENABLED", "true");
    auto conn = manager(environment);
    log.clear();
    // The coroutine logs right after its await; that record must carry no span line, whether or
    // not the attempt succeeded.
    const bool connected = runtime.run([](ConnectionManager& manager) -> asio::awaitable<bool> {
      auto channel = co_await manager.connection();
      LOG_ERROR("tessary_lib::connection::grpc", "caller goes on");
      co_return channel.ok();
    }(*conn));
    EXPECT_EQ(connected, !c.demo);
    for (const auto& record : log.records()) {
      if (record.find(": caller goes on\n") == std::string::npos) continue;
      EXPECT_EQ(record.find("    in "), std::string::npos) << record;
    }
    // Also checks that the caller's line does arrive, so the loop above cannot pass merely because
    // no record was seen.
    EXPECT_TRUE(log.wait_for(corvane::testing::error("tessary_lib::connection::grpc", "caller goes on")));
  }
}

TEST_F(ConnectionManagerTest, FailedConnectCarriesTheOperatingSystemError) {
  struct Case {
    std::string_view name;
    Variables environment;
  };
  // Three causes of failure: no listener at the path, an empty name passed on unchanged, and a
  // 200-character file name. Each must yield exactly one cause that holds the operating system's
  // error.
  const Case cases[] = {
      {"nobody serves the pipe", {{"TESSARY_PIPE", folder.file("absent.sock")}}},
      {"an empty name is used as it is", {{"TESSARY_PIPE", ""}}},
      {"a name too long for a socket path", {{"TESSARY_PIPE", folder.file(std::string(200, 'p'))}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = manager(c.environment);
    auto channel = connection(*conn);
    ASSERT_FALSE(channel);
    EXPECT_EQ(channel.error().text(), "transport error");
    ASSERT_EQ(channel.error().causes().size(), 1u);
    EXPECT_NE(channel.error().causes()[0].find("(os error"), std::string::npos)
        << channel.error().long_form();
  }
}

// The first call fails while the agent is down; since failures are not cached, the later call
// reaches the restarted agent.
TEST_F(ConnectionManagerTest, AgentThatStartsLateIsReachedByTheNextCall) {
  agent.stop();
  auto conn = manager(at_agent());
  EXPECT_FALSE(connection(*conn));
  ASSERT_TRUE(agent.start());
  auto channel = connection(*conn);
  ASSERT_TRUE(channel) << channel.error().long_form();
  EXPECT_TRUE(healthy(*channel));
}

TEST_F(ConnectionManagerTest, RestartedAgentIsReconnectedThroughTheCachedChannel) {
  auto conn = manager(at_agent());
  auto channel = connection(*conn);
  ASSERT_TRUE(channel);
  ASSERT_TRUE(healthy(*channel));

  // With the agent stopped, the cached channel is still handed out, but health checks over it fail
  // until the agent is back.
  agent.stop();
  EXPECT_FALSE(healthy(*connection(*conn)));
  EXPECT_FALSE(healthy(*connection(*conn))) << "a failed reconnect fails only that call";
  ASSERT_TRUE(agent.start());
  auto again = connection(*conn);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *channel) << "connection keeps returning the same channel";
  EXPECT_TRUE(healthy(*again));
  // At least two runs show that the channel itself ran the connector again to reach the restarted
  // agent.
  EXPECT_GE(connector_runs, 2) << "the channel ran the connector again";
}

// The silent peer accepts connections but never answers; the 50 ms in the options bounds the wait.
// Two accepted connections show that each of the two calls made its own attempt.
TEST_F(ConnectionManagerTest, SilentPeerBoundsTheConnectAttempt) {
  corvane::testing::SilentPeer peer(folder.file("silent.sock"));
  auto conn =
      manager({{"TESSARY_PIPE", folder.file("silent.sock")}}, 0, grpc::ChannelOptions{"[::]:50051", 50ms});
  auto channel = connection(*conn);
  ASSERT_FALSE(channel);
  EXPECT_TRUE(has_cause(channel.error(), "the peer did not set up HTTP/2 within 50 ms"));
  EXPECT_FALSE(connection(*conn)) << "the next call makes a new attempt";
  EXPECT_EQ(peer.accepted(), 2);
}

TEST(PipeConnector, DefaultsToTheAgentsSocketWhenTheVariableIsUnset) {
  auto& log = corvane::testing::LogCapture::instance();
  constexpr std::string_view kConn = "tessary_lib::connection::conn";
  corvane::testing::TestRuntime runtime(1);
  // An environment with no variables, so the connector falls back to the default name, logging a
  // trace line and then the debug line.
  const FakeEnvironment environment;
  log.clear();
  auto stream = runtime.run(transport::connect_named_pipe(runtime.executor(), environment));
  // Nothing serves the default path in the test environment.
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().text(), "No such file or directory (os error 2)");
  const std::string name(transport::default_pipe_name());
  EXPECT_EQ(log.lines(kConn),
            (std::vector<corvane::testing::LogLine>{
                {logging::Level::trace, std::string(kConn),
                 "TESSARY_PIPE env variable not detected. Using default value " + name},
                corvane::testing::debug(std::string(kConn), "Connecting to tessary named pipe: " + name),
            }));
}

}  // namespace
}  // namespace corvane::conn
