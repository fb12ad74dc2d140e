/*
 * Exercises the agent forwarders through a LinkHarness. Items are queued on the shared connection
 * channels, a forwarder started on the harness drains them to the emitter, and the tests read both
 * the emitted events and the records kept in shared state. Notification lists must arrive in
 * order, be stored before each emit and survive a failing emit. Branding commands must become JSON
 * strings. The health forwarder must keep its schedule, leave the pool it was spawned on idle, end
 * when cancelled at any moment, and follow the agent through absence, recovery and timeouts.
 */
#include "connection/agent/forwarders.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

#include "connection/grpc/link_harness.h"
#include "support/log_capture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// Only the id varies, so each event can later be matched to its list by that id.
agent::NotificationList list_of(const std::string& id) {
  return {Notification{id, NotificationTitle::RestartRequired, NotificationStatus::Pending, 1, 2,
                       std::nullopt, std::nullopt, std::nullopt}};
}

// SetUp clears the process-wide log capture, so the log_count checks in each test see only that
// test's lines.
class Forwarders : public ::testing::Test {
 protected:
  void SetUp() override { LogCapture::instance().clear(); }

  // The pointer-to-member picks which sender to copy out of the locked channel set. The loop then
  // sends every item in order from that copy on the harness runtime and expects each send to
  // succeed.
  template <class Item>
  void queue(channels::QueueSender<Item> agent::ConnectionChannels::*sender, std::vector<Item> items) {
    h.run([&]() -> asio::awaitable<void> {
      auto tx = (*co_await h.state().channels->lock()).*sender;
      for (auto& item : items) EXPECT_TRUE(co_await tx.send(std::move(item)));
    });
  }

  // Takes the copy of the stored list inside a coroutine that h.run drives, and returns it.
  agent::NotificationList latest_list() {
    agent::NotificationList latest;
    h.run([&]() -> asio::awaitable<void> { latest = *co_await h.state().notification_list.lock(); });
    return latest;
  }

  HealthStatus latest_health() {
    HealthStatus latest;
    h.run([&]() -> asio::awaitable<void> { latest = *co_await h.state().health_status.lock(); });
    return latest;
  }

  LinkHarness h;
};

TEST_F(Forwarders, ListsQueuedBeforeTheStartArriveInOrder) {
  // A thousand lists queued before the forwarder exists test that nothing is lost or reordered
  // while it starts.
  constexpr std::size_t kLists = 1000;
  std::vector<agent::NotificationList> lists;
  for (std::size_t i = 0; i < kLists; ++i) lists.push_back(list_of(std::to_string(i)));
  queue(&agent::ConnectionChannels::notifications_tx, std::move(lists));
  // Until a forwarder drains the channel, the stored list stays empty.
  EXPECT_EQ(latest_list(), agent::NotificationList{});

  h.start_notification_forwarder();
  ASSERT_TRUE(h.emitter().wait_for_count("notification", kLists));
  const auto events = h.emitter().events("notification");
  for (std::size_t i = 0; i < kLists; ++i) {
    // The payload is JSON carrying the list's id, so event i must name id i, for example "id":"7"
    // at index 7.
    ASSERT_NE(events[i].payload.find("\"id\":\"" + std::to_string(i) + "\""), std::string::npos) << i;
  }
  // After the events, the stored record must settle on the last list queued.
  EXPECT_TRUE(eventually([&] { return latest_list() == list_of("999"); }));
}

TEST_F(Forwarders, EmptyListIsEmittedAndReplacesTheLatest) {
  h.start_notification_forwarder();
  // The empty list must still produce an event, emitted as "[]", and be logged with a count of
  // zero.
  queue(&agent::ConnectionChannels::notifications_tx, std::vector{list_of("a"), agent::NotificationList{}});
  ASSERT_TRUE(h.emitter().wait_for_count("notification", 2));
  EXPECT_EQ(h.emitter().events("notification")[1].payload, "[]");
  EXPECT_TRUE(eventually([] { return log_count("Emitting 0 notifications") == 1; }));
  EXPECT_TRUE(eventually([&] { return latest_list().empty(); }));
}

TEST_F(Forwarders, ListIsStoredBeforeItGoesToThePage) {
  // A page that listens and fetches while the event is on its way must not
  // get the list before.
  h.emitter().stop_page();
  h.start_notification_forwarder();
  queue(&agent::ConnectionChannels::notifications_tx, std::vector{list_of("a"), list_of("b")});
  ASSERT_TRUE(h.emitter().wait_for_count("notification", 1));
  // The stopped page is still holding the second list's event, so the stored record must be the
  // first list. Storing "b" here would let a page that fetches now see a list before its event
  // arrives.
  EXPECT_EQ(latest_list(), list_of("a"));

  h.emitter().resume_page();
  ASSERT_TRUE(h.emitter().wait_for_count("notification", 2));
  EXPECT_EQ(latest_list(), list_of("b"));
}

TEST_F(Forwarders, FailedEmitIsLoggedAndTheForwarderGoesOn) {
  // With emits failing, the error is logged, the list is still stored, and the forwarder must keep
  // draining.
  h.emitter().set_failing(true);
  h.start_notification_forwarder();
  queue(&agent::ConnectionChannels::notifications_tx, std::vector<agent::NotificationList>{list_of("a")});
  ASSERT_TRUE(eventually([] { return log_count("Failed to emit notification: the window is gone") == 1; }));
  EXPECT_TRUE(eventually([&] { return latest_list() == list_of("a"); }));

  h.emitter().set_failing(false);
  queue(&agent::ConnectionChannels::notifications_tx, std::vector<agent::NotificationList>{list_of("b")});
  // A count of two includes the failed attempt as well as the one that went out.
  ASSERT_TRUE(h.emitter().wait_for_count("notification", 2));
  EXPECT_TRUE(eventually([&] { return latest_list() == list_of("b"); }));
}

TEST_F(Forwarders, BrandingTextsAreEmittedAndEmptyCommandsReported) {
  h.start_command_forwarder();
  // Three commands yield two events. One command is the nullopt, which gives no event but is
  // reported once as an empty command. The quoted text is emitted as a JSON string with its quotes
  // escaped, and the empty string is emitted as "".
  queue(&agent::ConnectionChannels::commands_tx,
        std::vector<agent::BrandingCommand>{"Acme \"IT\"", std::nullopt, std::string()});
  ASSERT_TRUE(h.emitter().wait_for_count("set-branding-message", 2));
  const auto events = h.emitter().events("set-branding-message");
  EXPECT_EQ(events[0].payload, R"("Acme \"IT\"")");
  EXPECT_EQ(events[1].payload, R"("")");
  EXPECT_EQ(log_count("Emitting branding command: Acme \"IT\""), 1u);
  EXPECT_EQ(log_count("Received empty command from commands stream. (Error converting type)"), 1u);
}

TEST_F(Forwarders, HealthChecksTwiceAtOnceThenOnSchedule) {
  ASSERT_TRUE(h.agent().start());
  // With the agent up, two checks must land within 500 ms of the start and no more yet, and a
  // third must follow within two seconds.
  h.start_health_forwarder({1000ms, 1000ms, 300ms});
  ASSERT_TRUE(h.emitter().wait_for_count("health", 2, 500ms));
  EXPECT_EQ(h.emitter().events("health").size(), 2u);
  EXPECT_EQ(h.emitter().events("health")[0].payload,
            R"({"healthy":true,"version":"1.0.0-test","error":null})");
  ASSERT_TRUE(h.emitter().wait_for_count("health", 3, 2000ms));
}

// Idle, each pass would otherwise wake the pool the forwarder started on
// twice (its tick and the answer's hop back) besides the link's own thread.
TEST_F(Forwarders, ConnectedHealthPassesRunWhereTheAnswersLandAndLeaveTheirOwnPoolAlone) {
  ASSERT_TRUE(h.agent().start());
  // The link connects first, on the runtime, as the keep-alive loop does.
  h.run([&]() -> asio::awaitable<void> { EXPECT_TRUE(co_await h.connections().connection()); });

  // A separate io_context counts every handler it runs on its own thread. The forwarder is spawned
  // there, so any tick or hop back onto this pool shows as a counted handler.
  asio::io_context pool;
  auto work = asio::make_work_guard(pool);
  std::atomic<std::size_t> pool_handlers{0};
  std::thread pool_thread([&] {
    while (pool.run_one() != 0) ++pool_handlers;
  });
  asio::cancellation_signal stop;
  std::atomic<bool> ended{false};
  asio::co_spawn(pool, agent::forward_health(h.state(), h.emitter(), h.connections(), {1000ms, 50ms, 1000ms}),
                 asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr) { ended = true; }));

  ASSERT_TRUE(h.emitter().wait_for_count("health", 3, 2000ms));
  // The count is taken after three passes; ten further passes must leave it unchanged.
  const auto after_first_passes = pool_handlers.load();
  ASSERT_TRUE(h.emitter().wait_for_count("health", 13, 3000ms));
  EXPECT_EQ(pool_handlers.load(), after_first_passes) << "ten passes ran work on the forwarder's own pool";
  EXPECT_EQ(h.emitter().events("health").back().payload,
            R"({"healthy":true,"version":"1.0.0-test","error":null})");

  // Cancelled from its own pool, it ends wherever its pass is waiting.
  asio::post(pool, [&] { stop.emit(asio::cancellation_type::terminal); });
  EXPECT_TRUE(eventually([&] { return ended.load(); }));
  // Dropping the work guard lets run_one return 0 once the pool is idle. That ends the counting
  // loop so the join returns.
  work.reset();
  pool_thread.join();
}

struct CancelCase {
  std::string_view name;
  // Passed as the third timing field, the per-check limit, as the "timed out after 100 ms" message
  // in a later test shows.
  std::chrono::milliseconds limit;
};

const CancelCase kCancelCases[] = {
    {"checks answered within their limit", 1000ms},
    // A check past its limit retires the connection: the next pass reconnects,
    // so the cancellation may come during a connect or an HTTP/2 set-up.
    {"checks past a 1 ms limit", 1ms},
    {"checks past a 3 ms limit", 3ms},
};

TEST_F(Forwarders, HealthForwarderCancelledAtAnyMomentEnds) {
  ASSERT_TRUE(h.agent().start());
  h.run([&]() -> asio::awaitable<void> { EXPECT_TRUE(co_await h.connections().connection()); });
  asio::io_context pool;
  auto work = asio::make_work_guard(pool);
  // One pool thread serves every round, so each cancellation is posted to a pool that is also
  // running the forwarder.
  std::thread pool_thread([&] { pool.run(); });
  for (const auto& c : kCancelCases) {
    SCOPED_TRACE(c.name);
    // From before its first check to well into its passes on the link.
    for (int round = 0; round < 40; ++round) {
      asio::cancellation_signal stop;
      std::atomic<bool> ended{false};
      asio::co_spawn(pool,
                     agent::forward_health(h.state(), h.emitter(), h.connections(), {1000ms, 10ms, c.limit}),
                     asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr) { ended = true; }));
      // Round n waits n ms, so the forty rounds spread the cancellation from 0 to 39 ms after the
      // spawn.
      std::this_thread::sleep_for(std::chrono::milliseconds(round));
      asio::post(pool, [&] { stop.emit(asio::cancellation_type::terminal); });
      // Five seconds is the most any single round may take to end.
      ASSERT_TRUE(eventually([&] { return ended.load(); }, 5s)) << "round " << round;
    }
  }
  work.reset();
  pool_thread.join();
}

TEST_F(Forwarders, HealthRecordFollowsTheAgentThroughAbsenceAndRecovery) {
  const agent::ForwarderTiming timing{1000ms, 50ms, 100ms};
  h.start_health_forwarder(timing);
  // No agent is running yet, so the first record is unhealthy, with version "Unknown" and a
  // non-null error string.
  ASSERT_TRUE(h.emitter().wait_for_count("health", 1));
  auto first = h.emitter().events("health")[0].payload;
  EXPECT_NE(first.find(R"("healthy":false,"version":"Unknown","error":")"), std::string::npos) << first;
  EXPECT_FALSE(latest_health().healthy);

  // The client is asked for at every pass, so the agent's later start is seen.
  ASSERT_TRUE(h.agent().start());
  ASSERT_TRUE(h.emitter().wait_for("health", [](const auto& events) {
    return events.back().payload == R"({"healthy":true,"version":"1.0.0-test","error":null})";
  }));
  EXPECT_TRUE(eventually([&] { return latest_health() == HealthStatus{true, "1.0.0-test", std::nullopt}; }));

  // An agent that never answers: the check is cut off and starts from the initial record.
  h.agent().set_health_reply(
      {TestAgent::health_body("2.0", true), ::grpc::Status::OK, std::chrono::hours(1)});
  ASSERT_TRUE(h.emitter().wait_for("health", [](const auto& events) {
    return events.back().payload.find("DeadlineExceeded") != std::string::npos;
  }));
  const auto timed_out = latest_health();
  EXPECT_FALSE(timed_out.healthy);
  EXPECT_EQ(timed_out.version, "Unknown");
  ASSERT_TRUE(timed_out.error);
  EXPECT_NE(timed_out.error->find(R"(message: "health check timed out after 100 ms")"), std::string::npos)
      << *timed_out.error;
  EXPECT_GE(log_count("Failed to get health: "), 1u);
  // The agent sees the cut-off call's reset a moment after we send it, while
  // the next check may already be open.
  EXPECT_TRUE(eventually([&] { return h.agent().open_unary_calls() <= 1; }));
}

}  // namespace
}  // namespace corvane::testing
