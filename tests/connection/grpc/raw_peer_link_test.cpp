// The agent link against a raw HTTP/2 agent that breaks the protocol and
// keeps its socket open.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "agent/v1/tessary.pb.h"
#include "agent/sample_notification.h"
#include "connection/grpc_client/framing.h"
#include "connection/grpc/link_harness.h"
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
    return events.back().payload.find("\"id\":\"n2\"") != std::string::npos;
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
  EXPECT_GE(log_count("health check timed out after 300 ms"), 1u);
  ASSERT_TRUE(h.emitter().wait_for("notification", [](const auto& events) {
    return !events.empty() && events.back().payload.find("\"id\":\"n2\"") != std::string::npos;
  })) << "the streams were started on a new connection";
  EXPECT_TRUE(eventually([&] { return second.health_checks.load() >= 3; }));
  EXPECT_EQ(agent.accepted(), 2);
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
  std::string_view name;
  std::size_t lists;
  std::string (*body)(std::size_t index);
  std::size_t queued_at_most;  // lists the queue may hold, by count or by bytes
};

const FloodCase kFloodCases[] = {
    {"small lists: held by the queue's count", 2000, &padded_list, agent::kQueueCapacity},
    {"full-size lists: held by the queue's bytes", 16, &full_size_list,
     agent::kQueueByteBudget / kFullListBytes},
};

TEST(RawPeerAgentLink, PageThatTakesNothingHoldsTheAgentBackAndEveryListArrivesLater) {
  for (const auto& c : kFloodCases) {
    SCOPED_TRACE(c.name);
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
      for (int rounds_without_credit = 0; rounds_without_credit < 3 && sent < flood.size();) {
        const auto n = peer.send_data_until_blocked(stream->stream, std::string_view(flood).substr(sent));
        sent += n;
        rounds_without_credit = n == 0 ? rounds_without_credit + 1 : 0;
        std::this_thread::sleep_for(100ms);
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
}

}  // namespace
}  // namespace corvane::testing
