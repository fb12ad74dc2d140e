// The agent link against a raw HTTP/2 agent that breaks the protocol and
// keeps its socket open.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/sample_notification.h"
#include "agent/v1/tessary.pb.h"
#include "connection/agent_client/tessary_client.h"
#include "connection/grpc/health_check.h"
#include "connection/grpc/link_harness.h"
#include "connection/grpc_client/framing.h"
#include "support/heap_bytes.h"
#include "support/log_capture.h"
#include "support/raw_http2_peer.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr link::LinkTiming kFast{1ms, 20ms, 300ms};

std::string notifications_body(const std::string& id, std::size_t custom_message_length = 0) {
  ::agent::v1::WatchNotificationsResponse response;
  auto* notification = response.add_notifications();
  notification->set_id(id);
  notification->set_type(::agent::v1::NOTIFICATION_TYPE_REBOOT);
  notification->set_status(::agent::v1::NOTIFICATION_STATUS_PENDING);
  if (custom_message_length > 0) notification->set_custom_message(std::string(custom_message_length, 'm'));
  return response.SerializeAsString();
}

// What one connection of the agent saw.
struct Seen {
  std::atomic<int> health_checks{0};
  std::atomic<int> notification_streams{0};
  std::atomic<int> command_streams{0};
  std::atomic<bool> closed_by_client{false};
};

// Serves agent.v1 on one connection: health checks answered, each
// notification stream given one list naming `id`, command streams held open.
// Stops serving once `enough` holds.
void serve(RawPeerConnection& peer, Seen& seen, const std::string& id, const std::function<bool()>& enough) {
  while (!enough()) {
    const auto request = peer.next_request();
    if (!request) return;
    if (request->path == "/agent.v1.TessaryService/HealthCheck") {
      ::agent::v1::HealthCheckResponse answer;
      answer.set_version("raw-peer");
      answer.set_healthy(true);
      peer.send_grpc_headers(request->stream);
      peer.send_data(request->stream, grpc_message(answer.SerializeAsString()), false);
      peer.send_grpc_trailers(request->stream, 0);
      ++seen.health_checks;
    } else if (request->path == "/agent.v1.TessaryService/WatchNotifications") {
      peer.send_grpc_headers(request->stream);
      peer.send_data(request->stream, grpc_message(notifications_body(id)), false);
      ++seen.notification_streams;
    } else if (request->path == "/agent.v1.TessaryService/WatchCommands") {
      peer.send_grpc_headers(request->stream);
      ++seen.command_streams;
    } else {
      peer.send_headers(request->stream, {{":status", "200"}, {"content-type", "application/grpc"},
                                          {"grpc-status", "12"}}, true);
    }
  }
}

TEST(RawPeerAgentLink, ConnectionErrorWithTheSocketLeftOpenRecoversByItself) {
  LogCapture::instance().clear();
  LinkHarness h;
  Seen first;
  Seen second;
  RawHttp2Peer agent(h.agent().socket_path(), [&](RawPeerConnection& peer, int index) {
    if (!peer.handshake()) return;
    if (index > 0) return serve(peer, second, "n2", [] { return false; });
    serve(peer, first, "n1", [&] {
      return first.notification_streams > 0 && first.command_streams > 0 && first.health_checks >= 2;
    });
    peer.send_raw(encode_frame(h2::kData, 0, 0, "x"));  // DATA on stream 0: a connection error
    peer.drain_until_closed();
    first.closed_by_client = true;
  });
  h.start_notification_forwarder();
  h.start_link(kFast);

  ASSERT_TRUE(eventually([&] { return first.closed_by_client.load(); })) << "the broken connection was closed";
  ASSERT_TRUE(h.emitter().wait_for("notification", [](const auto& events) {
    return !events.empty() && events.back().payload.find("\"id\":\"n2\"") != std::string::npos;
  })) << "the notification stream was restarted on a new connection";
  EXPECT_TRUE(eventually([&] { return second.command_streams.load() == 1; }));
  EXPECT_TRUE(eventually([&] { return second.health_checks.load() >= 3; })) << "health checks answered again";
  EXPECT_GE(log_count("Services restarted!, healthy: true"), 1u);
  EXPECT_EQ(agent.accepted(), 2);
}

TEST(RawPeerAgentLink, AgentThatTakesNothingIsLeftAfterTheHealthCheckLimitAndANewConnectionServes) {
  LogCapture::instance().clear();
  LinkHarness h;
  Seen second;
  std::atomic<bool> closed_by_client = false;
  RawHttp2Peer agent(h.agent().socket_path(), [&](RawPeerConnection& peer, int index) {
    if (!peer.handshake()) return;
    if (index > 0) return serve(peer, second, "n2", [] { return false; });
    // A stream window of 0, never opened: no request body ever arrives, though
    // the peer goes on reading and answering PINGs.
    peer.send_frame(h2::kSettings, 0, 0, std::string("\x00\x04\x00\x00\x00\x00", 6));
    peer.drain_until_closed();
    closed_by_client = true;
  });
  h.start_notification_forwarder();
  h.start_link(kFast);

  ASSERT_TRUE(eventually([&] { return closed_by_client.load(); })) << "the held connection was closed";
  // Logged once the failed check reaches the loop, which may be after the close.
  EXPECT_TRUE(eventually([&] { return log_count("health check timed out after 300 ms") >= 1; }));
  ASSERT_TRUE(h.emitter().wait_for("notification", [](const auto& events) {
    return !events.empty() && events.back().payload.find("\"id\":\"n2\"") != std::string::npos;
  })) << "the streams were started on a new connection";
  EXPECT_TRUE(eventually([&] { return second.health_checks.load() >= 3; }));
  EXPECT_EQ(agent.accepted(), 2);
}

std::string goaway_payload(std::uint32_t last_stream) {
  std::string payload;
  for (const std::uint32_t value : {last_stream, 0u}) {
    for (int shift = 24; shift >= 0; shift -= 8) payload += static_cast<char>((value >> shift) & 0xff);
  }
  return payload;
}

TEST(RawPeerAgentLink, HealthCheckHungOnAConnectionGoingAwayRetiresThatConnectionAndKeepsTheNewOne) {
  LogCapture::instance().clear();
  LinkHarness h;
  Seen first;
  Seen second;
  std::atomic<bool> old_closed = false;
  RawHttp2Peer agent(h.agent().socket_path(), [&](RawPeerConnection& peer, int index) {
    if (!peer.handshake()) return;
    if (index > 0) {
      serve(peer, second, "n2", [] { return false; });
      second.closed_by_client = true;
      return;
    }
    serve(peer, first, "n1", [&] {
      return first.notification_streams > 0 && first.command_streams > 0 && first.health_checks >= 2;
    });
    // The agent moves to a new connection and leaves the check in flight here unanswered.
    std::optional<RawPeerConnection::Request> check;
    while (!check) {
      check = peer.next_request();
      if (!check) return;
      if (check->path != "/agent.v1.TessaryService/HealthCheck") check.reset();
    }
    peer.send_frame(h2::kGoaway, 0, 0, goaway_payload(check->stream));
    peer.drain_until_closed();
    old_closed = true;
  });
  h.start_notification_forwarder();
  // Its checks go on beside the loop's, so the new connection is in use when the hung check's limit passes.
  h.start_health_forwarder({1000ms, 50ms, 300ms});
  h.start_link(kFast);

  ASSERT_TRUE(eventually([&] { return old_closed.load(); }))
      << "the connection that did not answer was closed";
  EXPECT_GE(log_count("health check timed out after 300 ms"), 1u);
  ASSERT_TRUE(h.emitter().wait_for("notification", [](const auto& events) {
    return !events.empty() && events.back().payload.find("\"id\":\"n2\"") != std::string::npos;
  })) << "the streams were started again on the new connection";
  const int checks = second.health_checks.load();
  EXPECT_TRUE(eventually([&] { return second.health_checks.load() >= checks + 5; }));
  EXPECT_FALSE(second.closed_by_client.load()) << "the new connection, which answers, was kept";
  EXPECT_EQ(agent.accepted(), 2);
}

TEST(RawPeerAgentLink, ConnectionGoingAwayClosesOnceTheTasksOfItsStreamsHaveEnded) {
  LogCapture::instance().clear();
  LinkHarness h;
  Seen second;
  std::atomic<bool> old_closed = false;
  RawHttp2Peer agent(h.agent().socket_path(), [&](RawPeerConnection& peer, int index) {
    if (!peer.handshake()) return;
    if (index > 0) return serve(peer, second, "n2", [] { return false; });
    std::uint32_t notifications = 0;
    std::uint32_t commands = 0;
    while (notifications == 0 || commands == 0) {
      const auto request = peer.next_request();
      if (!request) return;
      peer.send_grpc_headers(request->stream);
      if (request->path == "/agent.v1.TessaryService/WatchNotifications") {
        notifications = request->stream;
        peer.send_data(request->stream, grpc_message(notifications_body("n1")), false);
      } else if (request->path == "/agent.v1.TessaryService/WatchCommands") {
        commands = request->stream;
      } else {
        peer.send_data(request->stream, grpc_message(""), false);
        peer.send_grpc_trailers(request->stream, 0);
      }
    }
    // Going away, yet finishing what is open: the command stream fails,
    // which restarts both streams elsewhere; the notification stream is left.
    peer.send_frame(h2::kGoaway, 0, 0, goaway_payload(0x7fffffff));
    peer.send_grpc_trailers(commands, 13, "moved");
    peer.drain_until_closed();
    old_closed = true;
  });
  h.start_notification_forwarder();
  h.start_link(kFast);

  ASSERT_TRUE(h.emitter().wait_for("notification", [](const auto& events) {
    return !events.empty() && events.back().payload.find("\"id\":\"n2\"") != std::string::npos;
  })) << "the streams were started again on the new connection";
  EXPECT_TRUE(eventually([&] { return old_closed.load(); })) << "the old connection closed once drained";
  EXPECT_EQ(agent.accepted(), 2);
}

TEST(RawPeerAgentLink, HealthCheckLimitCoversConnectingToAnAgentThatNeverSetsHttp2Up) {
  LinkHarness h;
  RawHttp2Peer agent(h.agent().socket_path(), [&](RawPeerConnection& peer, int index) {
    if (index > 0) return peer.drain_until_closed();  // accepts, never answers
    // Hangs up on the first request, so the next check connects again.
    if (peer.handshake()) (void)peer.next_request();
  });
  std::optional<grpc::StatusCode> lost;
  std::optional<grpc::Status> limited;
  std::chrono::steady_clock::duration took{};
  h.run([&]() -> asio::awaitable<void> {
    auto channel = co_await h.connections().connection();
    if (!channel) co_return;
    const agent::v1::TessaryServiceClient client(std::move(*channel));
    const agent::v1::HealthCheckRequest request;
    auto first = co_await link::check_health(client, request, 10s);
    if (!first) lost = first.error().code();
    const auto started = std::chrono::steady_clock::now();
    auto second = co_await link::check_health(client, request, 200ms);
    took = std::chrono::steady_clock::now() - started;
    if (!second) limited = second.error();
  });
  ASSERT_EQ(lost, grpc::StatusCode::unavailable) << "the first connection was lost";
  ASSERT_TRUE(limited.has_value());
  EXPECT_EQ(limited->code(), grpc::StatusCode::deadline_exceeded);
  EXPECT_EQ(limited->message(), "health check timed out after 200 ms");
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 2s) << "the set-up is bounded by the check's limit, not the set-up time-out of 5 s";
  EXPECT_EQ(agent.accepted(), 2);
}

// The first connection is lost at the first request; the stream task connects
// again and the agent sets HTTP/2 up on that connection only once the health
// check queued behind the connect has ended (or after 3 s, well within the
// stream's set-up time-out of 5 s).
TEST(RawPeerAgentLink, HealthCheckQueuedBehindAStreamsConnectEndsAtItsLimitAndRetiresNothing) {
  LinkHarness h;
  std::promise<void> check_done;
  const auto check_ended = check_done.get_future().share();
  std::atomic<bool> set_up_after_the_check = false;
  std::atomic<bool> second_closed_by_client = false;
  Seen second;
  RawHttp2Peer agent(h.agent().socket_path(), [&](RawPeerConnection& peer, int index) {
    if (index == 0) {
      if (peer.handshake()) (void)peer.next_request();
      return;
    }
    set_up_after_the_check = check_ended.wait_for(3s) == std::future_status::ready;
    if (!peer.handshake()) return;
    serve(peer, second, "n2", [] { return false; });
    second_closed_by_client = true;
  });
  const agent::v1::HealthCheckRequest check;
  std::optional<agent::v1::TessaryServiceClient> client;
  h.run([&]() -> asio::awaitable<void> {
    auto channel = co_await h.connections().connection();
    if (!channel) co_return;
    client.emplace(std::move(*channel));
    (void)co_await link::check_health(*client, check, 10s);  // loses the first connection
  });
  ASSERT_TRUE(client.has_value());

  auto first_list = asio::co_spawn(
      h.context(),
      [&]() -> asio::awaitable<std::string> {
        const agent::v1::WatchNotificationsRequest request;
        auto stream = co_await client->watch_notifications(request);
        if (!stream) co_return "no stream: " + stream.error().message();
        auto list = co_await stream->message();
        if (!list || !list->has_value() || (*list)->notifications.empty()) co_return "no list";
        co_return (*list)->notifications.front().id;
      },
      asio::use_future);
  ASSERT_TRUE(eventually([&] { return agent.accepted() == 2; })) << "the stream task is connecting";

  std::optional<grpc::Status> limited;
  h.run([&]() -> asio::awaitable<void> {
    auto checked = co_await link::check_health(*client, check, 200ms);
    if (!checked) limited = checked.error();
  });
  check_done.set_value();
  ASSERT_TRUE(limited.has_value());
  EXPECT_EQ(limited->code(), grpc::StatusCode::deadline_exceeded);
  EXPECT_EQ(limited->message(), "health check timed out after 200 ms");

  ASSERT_EQ(first_list.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(set_up_after_the_check.load()) << "the check waited for the stream's connect beyond its limit";
  EXPECT_EQ(first_list.get(), "n2") << "the stream's new connection was kept";
  bool answered = false;
  h.run(
      [&]() -> asio::awaitable<void> { answered = (co_await link::check_health(*client, check, 10s)).ok(); });
  EXPECT_TRUE(answered) << "the stream's connection serves the next check";
  EXPECT_FALSE(second_closed_by_client.load());
  EXPECT_EQ(agent.accepted(), 2);
}

// A list within the receive limit that is all tiny notifications: decoded,
// converted and sent to the page it would cost hundreds of megabytes.
TEST(RawPeerAgentLink, ListOfTooManyTinyNotificationsIsRefusedAndTheStreamRestarts) {
  LogCapture::instance().clear();
  LinkHarness h;
  ::agent::v1::WatchNotificationsResponse tiny;
  tiny.add_notifications()->set_type(::agent::v1::NOTIFICATION_TYPE_REBOOT);
  std::string flood;
  for (int i = 0; i < 600000; ++i) flood += tiny.SerializeAsString();
  ASSERT_LE(flood.size(), grpc::kMaxReceiveMessageLength);
  std::atomic<int> notification_streams = 0;
  RawHttp2Peer agent(h.agent().socket_path(), [&](RawPeerConnection& peer, int) {
    if (!peer.handshake()) return;
    while (const auto request = peer.next_request()) {
      if (request->path == "/agent.v1.TessaryService/HealthCheck") {
        peer.send_grpc_headers(request->stream);
        peer.send_data(request->stream, grpc_message(""), false);
        peer.send_grpc_trailers(request->stream, 0);
      } else if (request->path == "/agent.v1.TessaryService/WatchNotifications") {
        peer.send_grpc_headers(request->stream);
        const bool first = notification_streams++ == 0;
        peer.send_data(request->stream, grpc_message(first ? flood : notifications_body("n2")), false);
      } else {
        peer.send_grpc_headers(request->stream);
      }
    }
  });
  h.start_notification_forwarder();
  // The agent answers no check while it sends the list: a slow run must not retire the connection meanwhile.
  h.start_link({1ms, 20ms, 60000ms});

  ASSERT_TRUE(h.emitter().wait_for_count("notification", 1));
  const auto events = h.emitter().events("notification");
  EXPECT_NE(events.front().payload.find("\"id\":\"n2\""), std::string::npos)
      << "the next list arrived, and nothing of the refused one";
  EXPECT_GE(notification_streams.load(), 2);
  EXPECT_EQ(log_count("more than 10000 notifications in one list"), 1u);
  EXPECT_GE(log_count("Services restarted!, healthy: true"), 1u);
  EXPECT_EQ(agent.accepted(), 1) << "the stream restarted on the same connection";
}

// Lists near the 4 MiB receive limit, the bulk in the custom message, which the client keeps.
constexpr std::size_t kFullListBytes = grpc::kMaxReceiveMessageLength - 64 * 1024;

// Padded with a field the client skips, so that few of them fill the windows.
std::string padded_list(std::size_t index) {
  return padded_to(notifications_body(std::to_string(index)), 32 * 1024);
}

std::string full_size_list(std::size_t index) {
  return notifications_body(std::to_string(index), kFullListBytes);
}

struct FloodCase {
  std::string_view id;
  std::size_t lists;
  std::string (*body)(std::size_t index);
  std::size_t queued_at_most;  // lists the queue may hold, by count or by bytes
};

// Names the case in the test's listing.
void PrintTo(const FloodCase& flood, std::ostream* out) {
  *out << flood.id;
}

const FloodCase kFloodCases[] = {
    {"SmallListsHeldByTheQueuesCount", 2000, &padded_list, agent::kQueueCapacity},
    {"FullSizeListsHeldByTheQueuesBytes", 12, &full_size_list, agent::kQueueByteBudget / kFullListBytes},
};

// Each case runs on its own: the full-size lists take long under the sanitizers.
class PageThatTakesNothing : public ::testing::TestWithParam<FloodCase> {};

TEST_P(PageThatTakesNothing, HoldsTheAgentBackAndEveryListArrivesLater) {
  const FloodCase& c = GetParam();
  LogCapture::instance().clear();
  LinkHarness h;
  h.emitter().stop_page();
  std::promise<std::pair<std::size_t, std::int64_t>> blocked;  // lists sent, the stream's window
  std::size_t item_length = 0;
  RawHttp2Peer agent(h.agent().socket_path(), [&](RawPeerConnection& peer, int) {
    if (!peer.handshake()) return;
    std::optional<RawPeerConnection::Request> stream;
    while (!stream) {
      auto request = peer.next_request();
      if (!request) return;
      if (request->path == "/agent.v1.TessaryService/WatchNotifications") stream = request;
    }
    peer.send_grpc_headers(stream->stream);
    std::string flood;
    for (std::size_t i = 0; i < c.lists; ++i) flood += grpc_message(c.body(i));
    item_length = flood.size() / c.lists;
    // Blocked once a few rounds in a row bring no credit: a client busy
    // with a large list is slow to give credit, not holding the agent back.
    std::size_t sent = 0;
    for (int rounds_without_credit = 0; rounds_without_credit < 5 && sent < flood.size();) {
      const auto n = peer.send_data_until_blocked(stream->stream, std::string_view(flood).substr(sent));
      sent += n;
      rounds_without_credit = n == 0 ? rounds_without_credit + 1 : 0;
      std::this_thread::sleep_for(200ms);
    }
    blocked.set_value({sent / item_length, peer.initial_stream_window()});
    peer.send_data(stream->stream, std::string_view(flood).substr(sent), false);
    peer.drain_until_closed();
  });
  h.start_notification_forwarder();
  // Health checks go unanswered here; they must not retire the connection meanwhile.
  h.start_link({1ms, 1000ms, 60000ms});

  auto held = blocked.get_future();
  ASSERT_EQ(held.wait_for(30s), std::future_status::ready) << "the agent was never held back";
  const auto [sent, window] = held.get();
  const auto lists_in_window = static_cast<std::size_t>(window) / item_length + 1;
  EXPECT_LE(sent, lists_in_window + c.queued_at_most + 2)
      << "no more than the windows, the queue, the list in the stream task and the one before the page";
  ASSERT_TRUE(h.emitter().wait_for_count("notification", 1));
  EXPECT_EQ(h.emitter().events("notification").size(), 1u) << "one list waits for the page";

  h.emitter().resume_page();
  ASSERT_TRUE(h.emitter().wait_for_count("notification", c.lists, 60s));
  const auto events = h.emitter().events("notification");
  for (std::size_t i = 0; i < c.lists; i += 1 + c.lists / 10) {
    EXPECT_NE(events[i].payload.find("\"id\":\"" + std::to_string(i) + "\""), std::string::npos) << i;
  }
}

std::string flood_case_name(const ::testing::TestParamInfo<FloodCase>& flood) {
  return std::string(flood.param.id);
}

INSTANTIATE_TEST_SUITE_P(RawPeerAgentLink, PageThatTakesNothing, ::testing::ValuesIn(kFloodCases),
                         flood_case_name);

// A list named for the connection that sent it: "c<connection>-<n>".
std::string list_id(int connection, std::size_t n) {
  return "c" + std::to_string(connection) + "-" + std::to_string(n);
}

// The connection that sent each list the page was given, in order.
std::vector<int> sending_connections(const std::vector<EmittedEvent>& events) {
  std::vector<int> connections;
  for (const auto& event : events) {
    const auto at = event.payload.find("\"id\":\"c");
    connections.push_back(at == std::string::npos ? -1 : std::stoi(event.payload.substr(at + 7)));
  }
  return connections;
}

// Whether the stream task has decoded the list and so holds it, to queue it.
bool list_collected(const std::string& id) {
  for (const auto& record : log_records("Notifications collected"))
    if (record.find("\"" + id + "\"") != std::string::npos) return true;
  return false;
}

// While the page takes nothing, agents die one after another, each with a
// list waiting for room in the queue: the first fills the page's slot and the
// queue's bytes and has one more waiting, later ones a 2 MiB list each, and
// the last sends a small list, which fits.
TEST(RawPeerAgentLink, RestartsDuringAStalledPageLeaveNoListOfADeadAgentAndNoMemoryBehind) {
  constexpr int kRestarts = 12;
  constexpr std::size_t kFirstLists = 2 + agent::kQueueByteBudget / kFullListBytes;
  constexpr std::size_t kWaitingListBytes = 2 * 1024 * 1024;
  LogCapture::instance().clear();
  LinkHarness h;
  h.emitter().stop_page();
  std::atomic<int> cut{-1};  // every connection up to this one is cut
  RawHttp2Peer agent(h.agent().socket_path(), [&](RawPeerConnection& peer, int index) {
    if (!peer.handshake()) return;
    while (cut.load() < index) {
      const auto request = peer.next_request();
      if (!request) return;
      if (request->path == "/agent.v1.TessaryService/HealthCheck") {
        ::agent::v1::HealthCheckResponse answer;
        answer.set_healthy(true);
        peer.send_grpc_headers(request->stream);
        peer.send_data(request->stream, grpc_message(answer.SerializeAsString()), false);
        peer.send_grpc_trailers(request->stream, 0);
      } else if (request->path == "/agent.v1.TessaryService/WatchNotifications") {
        peer.send_grpc_headers(request->stream);
        std::string lists;
        if (index == 0) {
          for (std::size_t i = 0; i < kFirstLists; ++i)
            lists += grpc_message(notifications_body(list_id(0, i), kFullListBytes));
        } else {
          lists =
              grpc_message(notifications_body(list_id(index, 0), index < kRestarts ? kWaitingListBytes : 0));
        }
        peer.send_data(request->stream, lists, false);
      } else {
        peer.send_grpc_headers(request->stream);  // the commands stream, held open
      }
    }
  });
  h.start_notification_forwarder();
  // Health checks wait for the big lists to go through; a dead agent is seen at once.
  h.start_link({1ms, 20ms, 60000ms});

  std::size_t settled_heap = 0;
  for (int k = 0; k < kRestarts; ++k) {
    const auto waiting = list_id(k, k == 0 ? kFirstLists - 1 : 0);
    ASSERT_TRUE(eventually([&] { return list_collected(waiting); }, 60s)) << waiting << " waits for room";
    // The log holds the lists in full; what is measured is the link's.
    LogCapture::instance().clear();
    if (k == 2) settled_heap = heap_bytes_in_use();
    if (k == kRestarts - 1) {
      const auto grown =
          static_cast<std::int64_t>(heap_bytes_in_use()) - static_cast<std::int64_t>(settled_heap);
      EXPECT_LT(grown, 2 * static_cast<std::int64_t>(kWaitingListBytes))
          << "bytes kept by " << kRestarts - 3 << " restarts";
    }
    cut = k;
  }

  const auto last = list_id(kRestarts, 0);
  ASSERT_TRUE(eventually([&] { return list_collected(last); }, 60s))
      << "the streams restarted on the live agent";
  h.emitter().resume_page();
  ASSERT_TRUE(h.emitter().wait_for(
      "notification",
      [&](const auto& events) {
        return !events.empty() && events.back().payload.find(last) != std::string::npos;
      },
      60s))
      << "the live agent's list reached the page";
  // Lists that outlived their agent would follow at once.
  EXPECT_FALSE(h.emitter().wait_for_count("notification", kFirstLists + 1, 2s));
  const auto connections = sending_connections(h.emitter().events("notification"));
  std::vector<int> expected(kFirstLists - 1, 0);
  expected.push_back(kRestarts);
  EXPECT_EQ(connections, expected) << "the first agent's queued lists, then the live agent's alone";
}

}  // namespace
}  // namespace corvane::testing
