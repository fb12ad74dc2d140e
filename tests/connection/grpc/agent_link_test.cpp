/*
 * Tests of the agent link, run through LinkHarness against the test agent. A test starts the
 * agent, one or both forwarders and the link; it then stops, restarts, freezes or reconfigures the
 * agent and checks the outcome through health-check counts, open-stream counts, emitted events and
 * captured log lines. Fixed log messages serve as the observable signals, and the process-wide log
 * capture is cleared before each test and each case. Waits go through eventually and wait_for with
 * time bounds; fixed sleeps are used only to show that nothing more happens.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "agent/v1/tessary.pb.h"
#include "connection/grpc/link_harness.h"
#include "support/child_process.h"
#include "support/log_capture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// Short timings used by most tests. The third value bounds each health check: with 300 ms there
// the log reads "timed out after 300 ms", and a test that puts 100 ms there expects "after 100
// ms".
constexpr link::LinkTiming kFast{std::chrono::milliseconds(1), std::chrono::milliseconds(20),
                                 std::chrono::milliseconds(300)};

// One pending notification with the given id, serialized as the agent sends it; the type is taken
// as an int and cast to the enum.
std::string notifications_body(const std::string& id, int type = ::agent::v1::NOTIFICATION_TYPE_REBOOT) {
  ::agent::v1::WatchNotificationsResponse response;
  auto* notification = response.add_notifications();
  notification->set_id(id);
  notification->set_type(static_cast<::agent::v1::NotificationType>(type));
  notification->set_status(::agent::v1::NOTIFICATION_STATUS_PENDING);
  return response.SerializeAsString();
}

// Plain substring match on the emitted JSON, so it relies on the payload being written with no
// spaces around ':'.
bool payload_names(const EmittedEvent& event, const std::string& id) {
  return event.payload.find("\"id\":\"" + id + "\"") != std::string::npos;
}

// CPU time of the whole process across all its threads, compared with wall time to detect busy
// polling.
std::chrono::nanoseconds process_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class AgentLink : public ::testing::Test {
 protected:
  void SetUp() override { LogCapture::instance().clear(); }

  // Starts the agent with one notification on every new stream, the link and
  // the notification forwarder, and waits for the first list and for the
  // command stream: until the agent has taken it, stopping the agent would
  // refuse it rather than end it.
  void start_all(LinkHarness& h, link::LinkTiming timing = kFast) {
    // This list is sent each time a notifications stream opens, so a restarted stream yields
    // another "notification" event.
    h.agent().set_on_open(Stream::notifications, {notifications_body("n1")});
    ASSERT_TRUE(h.agent().start());
    h.start_notification_forwarder();
    h.start_link(timing);
    ASSERT_TRUE(h.emitter().wait_for_count("notification", 1));
    ASSERT_TRUE(h.agent().wait_for_streams_opened(Stream::commands, 1, 5s));
  }
};

// With no agent, health checks fail and the forwarder reports an error. Once the agent starts, the
// link must restart its streams exactly once, even after five or more further checks, and end with
// one stream of each kind.
TEST_F(AgentLink, AgentAbsentAtStartThenPresentRestartsOnce) {
  LinkHarness h;
  h.agent().set_on_open(Stream::notifications, {notifications_body("n1")});
  h.start_notification_forwarder();
  h.start_link(kFast);
  ASSERT_TRUE(eventually([] { return log_count("Error sending request to GRPC health check: error") >= 2; }));
  EXPECT_GE(log_count("Error in forwarding notifications handler"), 1u);
  EXPECT_FALSE(h.streams_running());

  ASSERT_TRUE(h.agent().start());
  ASSERT_TRUE(h.emitter().wait_for_count("notification", 1));
  EXPECT_TRUE(payload_names(h.emitter().events("notification")[0], "n1"));
  ASSERT_TRUE(eventually([&] { return h.agent().health_checks() >= 5; }));
  EXPECT_EQ(log_count("Restarting services. Healthy again"), 1u);
  EXPECT_EQ(log_count("Services restarted!, healthy: true"), 1u);
  EXPECT_EQ(h.agent().open_streams(Stream::notifications), 1u);
  EXPECT_EQ(h.agent().open_streams(Stream::commands), 1u);
  EXPECT_TRUE(h.streams_running());

  // The loop logs inside its span; the stream tasks it spawned do not.
  for (const auto& record : log_records("Restarting services. Healthy again")) {
    // Records from the keep-alive loop must carry its span's name; records from the stream tasks
    // it spawned must not.
    EXPECT_NE(record.find("keep_grpc_alive"), std::string::npos) << record;
  }
  for (const auto& record : log_records("Started forward")) {
    EXPECT_EQ(record.find("keep_grpc_alive"), std::string::npos) << record;
  }
}

TEST_F(AgentLink, AgentRestartedStreamsRestartAndListsArriveAgain) {
  struct Case {
    const char* name;
    bool wait_for_a_failed_check;
    link::LinkTiming timing;
  };
  // The first case stops the agent long enough for failed checks to be logged. The second uses a
  // larger middle timing so that, as its name says, the agent goes down and comes back between two
  // checks. Both must end with a second list and a second commands stream.
  const Case cases[] = {
      {"slowly, with failed health checks between", true, kFast},
      {"between two health checks", false, {1ms, 1000ms, 300ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture::instance().clear();
    LinkHarness h;
    start_all(h, c.timing);
    h.agent().stop();
    if (c.wait_for_a_failed_check) {
      ASSERT_TRUE(
          eventually([] { return log_count("Error sending request to GRPC health check: error") >= 2; }));
    }
    ASSERT_TRUE(h.agent().start());
    ASSERT_TRUE(h.emitter().wait_for_count("notification", 2));
    EXPECT_TRUE(h.agent().wait_for_streams_opened(Stream::commands, 2, 5s));
    // Exactly one notifications stream left open means the old one was torn down, not just joined
    // by a new one.
    EXPECT_TRUE(eventually([&] { return h.agent().open_streams(Stream::notifications) == 1; }));
    EXPECT_GE(log_count("Services restarted!, healthy: true"), 1u);
  }
}

TEST_F(AgentLink, StreamFailedByTheAgentIsRestarted) {
  LinkHarness h;
  start_all(h);
  // An INTERNAL status is an error end: it is logged once, both streams are reopened, and in the
  // end only one commands stream is open.
  h.agent().finish(Stream::notifications, ::grpc::Status(::grpc::StatusCode::INTERNAL, "agent broke"));
  ASSERT_TRUE(h.emitter().wait_for_count("notification", 2, 1500ms));
  EXPECT_EQ(log_count("Error receiving message from agent RPC"), 1u);
  EXPECT_TRUE(h.agent().wait_for_streams_opened(Stream::commands, 2, 1s));
  EXPECT_TRUE(eventually([&] { return h.agent().open_streams(Stream::commands) == 1; }));
}

TEST_F(AgentLink, StreamEndedNormallyIsNotReplacedAndDoesNotSpin) {
  LinkHarness h;
  start_all(h);
  // A normal end, with no error status, must not be treated as a failure to restart.
  h.agent().finish(Stream::notifications);
  ASSERT_TRUE(eventually([] { return log_count("Received empty message from agent RPC") == 1; }));
  const auto checks = h.agent().health_checks();
  const auto cpu_before = process_cpu_time();
  const auto wall_before = std::chrono::steady_clock::now();
  // Ten more health checks give a stretch of wall time during which a handler spinning on its
  // ended stream would show up as CPU time.
  ASSERT_TRUE(eventually([&] { return h.agent().health_checks() >= checks + 10; }));
  const auto cpu = process_cpu_time() - cpu_before;
  const auto wall = std::chrono::steady_clock::now() - wall_before;
  // A handler polling its ended stream would keep a core busy all along.
  EXPECT_LT(cpu, wall / 2);
  EXPECT_EQ(log_count("Received empty message from agent RPC"), 1u);
  EXPECT_EQ(log_count("Restarting services"), 0u);
  // A zero wait checks only the count so far: the notifications stream was never opened a second
  // time.
  EXPECT_FALSE(h.agent().wait_for_streams_opened(Stream::notifications, 2, 0ms));
  EXPECT_EQ(h.agent().open_streams(Stream::commands), 1u);
}

// A reply with healthy false is still an answer, so it brings no error log, no restart and no
// change to the streams.
TEST_F(AgentLink, AnswerThatSaysUnhealthyStillCountsAsAnAnswer) {
  LinkHarness h;
  start_all(h);
  h.agent().set_health_reply({TestAgent::health_body("1.0.0-test", false)});
  const auto checks = h.agent().health_checks();
  ASSERT_TRUE(eventually([&] { return h.agent().health_checks() >= checks + 5; }));
  EXPECT_TRUE(h.streams_running());
  EXPECT_EQ(log_count("Error sending request to GRPC health check"), 0u);
  EXPECT_EQ(log_count("Restarting services"), 0u);
  EXPECT_EQ(h.agent().open_streams(Stream::notifications), 1u);
}

// Both trace events show a call the same way: metadata, message, extensions;
// the response's metadata is what the agent sent with it.
TEST_F(AgentLink, HealthCheckTraceEventsShowTheWholeCallBothWays) {
  LinkHarness h;
  // The agent sends metadata whose value contains a quote, so the response trace line must show it
  // escaped.
  h.agent().set_health_reply(
      {TestAgent::health_body("1.0.0-test", true), ::grpc::Status::OK, 0ms, {{"x-agent-build", "42\"b"}}});
  start_all(h);
  const std::string kGrpc = "tessary_lib::connection::grpc";
  ASSERT_TRUE(eventually([] { return log_count("Received health check response: ") >= 2; }));
  std::string request;
  std::string response;
  // Walks all trace lines, keeping the last request line and the last response line seen.
  for (const auto& line : LogCapture::instance().lines(kGrpc)) {
    if (line.level != logging::Level::trace) continue;
    if (line.message.starts_with("Sending health check request: ")) request = line.message;
    if (line.message.starts_with("Received health check response: ")) response = line.message;
  }
  EXPECT_EQ(request,
            "Sending health check request: Request { metadata: {}, message: HealthCheckRequest, "
            "extensions: {} }");
  EXPECT_TRUE(response.starts_with("Received health check response: Response { metadata: {")) << response;
  EXPECT_NE(response.find(R"("x-agent-build": "42\"b")"), std::string::npos) << response;
  EXPECT_TRUE(response.ends_with(
      "}, message: HealthCheckResponse { version: \"1.0.0-test\", healthy: true }, extensions: {} }"))
      << response;
}

// The agent holds every reply for an hour. The 100 ms bound must cancel each call, so at most two
// unary calls are ever open together, and the streams stop because the checks fail.
TEST_F(AgentLink, HealthCheckNeverAnsweredDoesNotHoldTheLoop) {
  LinkHarness h;
  start_all(h, {1ms, 10ms, 100ms});
  h.agent().set_health_reply(
      {TestAgent::health_body("1.0.0-test", true), ::grpc::Status::OK, std::chrono::hours(1)});
  const auto checks = h.agent().health_checks();
  std::size_t most_open = 0;
  ASSERT_TRUE(eventually([&] {
    // Sampled on every poll of the predicate, so this is the highest count that polling observed.
    most_open = std::max(most_open, h.agent().open_unary_calls());
    return h.agent().health_checks() >= checks + 8;
  }));
  EXPECT_LE(most_open, 2u);
  EXPECT_GE(log_count("health check timed out after 100 ms"), 5u);
  EXPECT_GE(log_count("DeadlineExceeded"), 5u);
  EXPECT_TRUE(eventually([&] { return h.agent().open_unary_calls() <= 1; }));
  EXPECT_FALSE(h.streams_running());
}

TEST_F(AgentLink, FrozenAgentIsLeftForASecondAgentOnTheSamePath) {
  LinkHarness h;
  // A first agent in a child process serves the same socket path and signals "ready" before the
  // link starts.
  RunningChild frozen(TEST_AGENT_PROGRAM, {.arguments = {"--socket", h.agent().socket_path(), "--sample"}},
                      "ready");
  h.start_notification_forwarder();
  h.start_link(kFast);
  ASSERT_TRUE(h.emitter().wait_for_count("notification", 1));
  ASSERT_TRUE(eventually([] { return log_count("Received health check response") >= 2; }));

  // SIGSTOP leaves the frozen agent's connection open but unanswered, so only the health-check
  // bound can free the link. The link must then time out, reconnect and pick up the second agent's
  // "n2".
  frozen.signal(SIGSTOP);
  // The frozen agent's listening socket is replaced by the second agent's.
  h.agent().set_on_open(Stream::notifications, {notifications_body("n2")});
  ASSERT_TRUE(h.agent().start());
  ASSERT_TRUE(h.emitter().wait_for("notification", [](const auto& events) {
    return !events.empty() && payload_names(events.back(), "n2");
  })) << "the link reached the second agent";
  EXPECT_GE(log_count("health check timed out after 300 ms"), 1u);
  EXPECT_TRUE(eventually([&] { return h.agent().health_checks() >= 3; }));
  EXPECT_TRUE(eventually([&] { return h.streams_running(); }));
}

TEST_F(AgentLink, UnknownNotificationTypeQueuesNothingAndClearsTheFlag) {
  LinkHarness h;
  // An empty list on open, so that nothing is emitted until the list pushed below.
  h.agent().set_on_open(Stream::notifications, {});
  ASSERT_TRUE(h.agent().start());
  h.start_notification_forwarder();
  h.start_link(kFast);
  ASSERT_TRUE(h.agent().wait_for_streams_opened(Stream::notifications, 1, 5s));
  ASSERT_TRUE(eventually([&] { return h.agent().open_streams(Stream::notifications) == 1; }));
  ::agent::v1::WatchNotificationsResponse response;
  // The list mixes two values with 4, which the expected log line names as unknown. The whole list
  // is dropped, so no event is emitted, not even for the two other values.
  for (const int type : {1, 4, 2}) {
    auto* notification = response.add_notifications();
    notification->set_id("t" + std::to_string(type));
    notification->set_type(static_cast<::agent::v1::NotificationType>(type));
  }
  h.agent().push(Stream::notifications, response.SerializeAsString());
  ASSERT_TRUE(eventually([] {
    return log_count("Error in forwarding notifications handler: unknown enumeration value 4") == 1;
  }));
  // The cleared flag makes the next successful check restart both streams.
  ASSERT_TRUE(eventually([] { return log_count("Restarting services. Healthy again") == 1; }));
  EXPECT_TRUE(h.agent().wait_for_streams_opened(Stream::commands, 2, 5s));
  EXPECT_TRUE(h.emitter().events("notification").empty());
}

TEST_F(AgentLink, CommandStreamQueuesBrandingTextsForTheForwarder) {
  LinkHarness h;
  ASSERT_TRUE(h.agent().start());
  h.start_command_forwarder();
  h.start_link(kFast);
  ASSERT_TRUE(h.agent().wait_for_streams_opened(Stream::commands, 1, 5s));
  ASSERT_TRUE(eventually([&] { return h.agent().open_streams(Stream::commands) == 1; }));
  ::agent::v1::WatchCommandsResponse without_command;
  ::agent::v1::WatchCommandsResponse without_member;
  // A command whose member is left unset, unlike `without_command`, which has no command at all.
  without_member.mutable_command();
  // The two bodies in the middle carry no branding text: they yield no event, only the two log
  // lines counted below.
  for (const auto& body : {TestAgent::branding_body("Acme IT"), without_command.SerializeAsString(),
                           without_member.SerializeAsString(), TestAgent::branding_body("")}) {
    h.agent().push(Stream::commands, body);
  }
  ASSERT_TRUE(h.emitter().wait_for_count("set-branding-message", 2));
  const auto events = h.emitter().events("set-branding-message");
  EXPECT_EQ(events[0].payload, R"("Acme IT")");
  EXPECT_EQ(events[1].payload, R"("")");
  // Kept for a page that listens later; an empty text too.
  EXPECT_TRUE(events[0].retained);
  EXPECT_TRUE(events[1].retained);
  const auto grpc_lines = LogCapture::instance().lines("tessary_lib::connection::grpc");
  EXPECT_EQ(std::count(grpc_lines.begin(), grpc_lines.end(),
                       debug("tessary_lib::connection::grpc", "Received empty command from commands stream")),
            1);
  const auto agent_lines = LogCapture::instance().lines("tessary_lib::connection::agent");
  EXPECT_EQ(std::count(agent_lines.begin(), agent_lines.end(),
                       error("tessary_lib::connection::agent",
                             "Received empty command from commands stream. (Error converting type)")),
            1);
  EXPECT_TRUE(h.streams_running());
}

// Fifty forced restarts in quick succession; after each one the test waits for the restart count
// to reach i before clearing again.
TEST_F(AgentLink, ForcedRestartsLeaveNoStreamsBehind) {
  LinkHarness h;
  start_all(h, {1ms, 2ms, 300ms});
  constexpr std::size_t kRestarts = 50;
  for (std::size_t i = 1; i <= kRestarts; ++i) {
    h.clear_streams_running();
    ASSERT_TRUE(eventually([i] { return log_count("Services restarted!") >= i; }));
  }
  // A task stopped while its request still waits to go out withdraws it, so
  // the agent need not see every stream. It sees a reset a moment after we
  // send it: allow it the time, then a few passes more for any late stream.
  // A late stream that was reset is counted from its arrival to its teardown,
  // however briefly; one left behind stays counted.
  const auto one_of_each = [&] {
    // Exactly one stream of each kind must remain, both just after the restarts and again after
    // five more health checks.
    return h.agent().open_streams(Stream::notifications) == 1 &&
           h.agent().open_streams(Stream::commands) == 1;
  };
  const auto open_streams = [&] {
    return "open streams: " + std::to_string(h.agent().open_streams(Stream::notifications)) +
           " notifications, " + std::to_string(h.agent().open_streams(Stream::commands)) + " commands";
  };
  EXPECT_TRUE(eventually(one_of_each)) << open_streams();
  const auto checks = h.agent().health_checks();
  ASSERT_TRUE(eventually([&] { return h.agent().health_checks() >= checks + 5; }));
  EXPECT_TRUE(eventually(one_of_each)) << open_streams();
  // The stream left open is the live task's: what it delivers reaches the page.
  h.agent().push(Stream::notifications, notifications_body("last"));
  EXPECT_TRUE(h.emitter().wait_for("notification",
                                   [](const auto& events) { return payload_names(events.back(), "last"); }));
}

TEST_F(AgentLink, ManagerStopValueEndsTheLoopWithoutAnotherCheck) {
  LinkHarness h;
  start_all(h);
  h.run([&]() -> asio::awaitable<void> {
    // The stop channel is reached under the channels lock. Sending false must be accepted, and the
    // loop then logs that it is quitting.
    EXPECT_TRUE((co_await h.state().channels->lock())->manager_stop_tx.send(false));
  });
  ASSERT_TRUE(eventually([] { return log_count("Quitting grpc keepalive") == 1; }));
  const auto checks = h.agent().health_checks();
  // Five pass pauses with no new health check show that the loop has ended rather than being
  // slowed down.
  std::this_thread::sleep_for(5 * kFast.pass_pause);
  EXPECT_EQ(h.agent().health_checks(), checks);
  // The streams are left as they were.
  EXPECT_EQ(h.agent().open_streams(Stream::notifications), 1u);
}

}  // namespace
}  // namespace corvane::testing
