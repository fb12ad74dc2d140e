// The client against a raw HTTP/2 peer that misbehaves frame by frame.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <string_view>
#include <thread>

#include "agent/test_runtime.h"
#include "connection/grpc_client/channel.h"
#include "connection/grpc_client/framing.h"
#include "connection/grpc_client/socket_helpers.h"
#include "support/raw_http2_peer.h"

namespace corvane::grpc {
namespace {

using namespace std::chrono_literals;
using corvane::testing::encode_frame;
using corvane::testing::grpc_message;
using corvane::testing::HeaderList;
using corvane::testing::RawHttp2Peer;
using corvane::testing::RawPeerConnection;
namespace h2 = corvane::testing::h2;

// The raw peer answers by stream, not by path, so these paths only choose between a
// server-streaming call and a unary one.
constexpr std::string_view kStreamPath = "/agent.v1.TessaryService/WatchNotifications";
constexpr std::string_view kUnaryPath = "/agent.v1.TessaryService/HealthCheck";

// Answers every request with one message "ok" and status 0.
void serve_well(RawPeerConnection& peer) {
  // A false handshake means the set-up did not complete, and there is nothing to serve.
  if (!peer.handshake()) return;
  // next_request gives nothing once the connection ends, which ends this handler.
  while (auto request = peer.next_request()) {
    peer.send_grpc_headers(request->stream);
    // The false argument leaves the stream open so the trailers can close it with status 0.
    peer.send_data(request->stream, grpc_message("ok"), false);
    peer.send_grpc_trailers(request->stream, 0);
  }
}

// Each test gets its own temporary folder, and with it a fresh socket path. runtime.run waits for
// a client coroutine, with an optional bound. runtime.start hands back a future for calls that
// must wait in the background.
class RawPeerTest : public ::testing::Test {
 protected:
  Expected<Channel, TransportError> connect(std::chrono::milliseconds setup_timeout = 5000ms) {
    // Only the set-up timeout is set; the other ChannelOptions fields keep their defaults.
    return connect(ChannelOptions{"[::]:50051", setup_timeout});
  }

  Expected<Channel, TransportError> connect(const ChannelOptions& options) {
    // The connector opens a new socket connection each time it is called, which lets the channel
    // reach the peer's next accepted connection after dropping one.
    const auto connector = socket_connector(runtime.executor(), socket_path);
    return runtime.run(Channel::connect(runtime.executor(), connector, options));
  }

  StatusOr<std::optional<std::string>> next(ResponseStream& stream) {
    // Bounded at 10 s, so a stream that yields nothing fails the test instead of hanging it.
    return runtime.run(stream.next(), 10s);
  }

  // The next call reaches the peer's second connection, which answers it.
  void expect_next_call_on_a_new_connection(const Channel& channel, const RawHttp2Peer& peer) {
    auto answer = runtime.run(channel.unary(std::string(kUnaryPath), ""), 10s);
    ASSERT_TRUE(answer) << answer.error().debug();
    EXPECT_EQ(answer->message, "ok");
    // accepted counts the connections the peer took, so 2 means exactly one new connection after
    // the first was left.
    EXPECT_EQ(peer.accepted(), 2);
  }

  // Members start in declaration order, so folder must come before socket_path, which is built
  // from it.
  corvane::testing::TempFolder folder;
  std::string socket_path = folder.file("agent.sock");
  corvane::testing::TestRuntime runtime;
};

TEST_F(RawPeerTest, ConnectionErrorWithTheSocketLeftOpenFailsCallsAndTheNextCallReconnects) {
  struct Case {
    const char* name;
    std::function<std::string(std::uint32_t stream)> bad_bytes;
  };
  // Each case breaks HTTP/2 after the response headers: DATA on stream 0, a 16385-byte frame (one
  // byte over the default maximum frame size of 16384), and a header block that HPACK cannot
  // decode.
  const Case cases[] = {
      {"DATA on stream 0", [](std::uint32_t) { return encode_frame(h2::kData, 0, 0, "x"); }},
      {"a frame above the size limit",
       [](std::uint32_t stream) { return encode_frame(h2::kData, 0, stream, std::string(16385, 'x')); }},
      {"a header block HPACK cannot decode",
       [](std::uint32_t stream) {
         // END_HEADERS and END_STREAM make this one complete block, so the client has to decode it
         // at once.
         return encode_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, stream, "\x80");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set by the handler only after drain_until_closed returns, that is once the client has closed
    // the socket; the test polls it with eventually.
    std::atomic<bool> closed_by_client = false;
    RawHttp2Peer peer(socket_path, [&](RawPeerConnection& connection, int index) {
      // index is the connection's place in order of acceptance: only the first one misbehaves, and
      // later ones serve well.
      if (index > 0) return serve_well(connection);
      if (!connection.handshake()) return;
      const auto request = connection.next_request();
      if (!request) return;
      connection.send_grpc_headers(request->stream);
      connection.send_raw(c.bad_bytes(request->stream));
      // The peer keeps its side open, so only the client closing the socket ends this wait.
      connection.drain_until_closed();
      closed_by_client = true;
    });
    // A new channel for each case, since each case has its own peer.
    auto channel = connect();
    ASSERT_TRUE(channel) << channel.error().debug();
    auto stream = runtime.run(channel->server_streaming(std::string(kStreamPath), ""));
    ASSERT_TRUE(stream) << stream.error().debug();

    // The stream's first read must fail when the connection breaks under it.
    auto failed = next(*stream);
    ASSERT_FALSE(failed) << "the call in flight fails";
    EXPECT_EQ(failed.error().code(), StatusCode::unavailable);
    // The call's message is the connection's protocol error with "connection lost: " in front.
    EXPECT_TRUE(failed.error().message().starts_with("connection lost: HTTP/2 protocol error: "))
        << failed.error().message();
    // The underlying protocol error is also kept as the failure's source.
    ASSERT_TRUE(failed.error().source().has_value());
    EXPECT_TRUE(failed.error().source()->text().starts_with("HTTP/2 protocol error: "));
    // The client has to close the broken socket itself; the peer does not close it.
    EXPECT_TRUE(eventually([&] { return closed_by_client.load(); })) << "the socket was closed";
    expect_next_call_on_a_new_connection(*channel, peer);
  }
}

TEST_F(RawPeerTest, GarbageInsteadOfTheServerPrefaceFailsTheSetUpAtOnce) {
  std::atomic<bool> closed_by_client = false;
  RawHttp2Peer peer(socket_path, [&](RawPeerConnection& connection, int) {
    // An HTTP/1.1 reply stands where the server's SETTINGS preface should be.
    connection.send_raw("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    connection.drain_until_closed();
    closed_by_client = true;
  });
  // A bound far beyond the test's own wait: only the protocol error can end it in time.
  auto channel = connect(60s);
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().kind, TransportError::Kind::handshake);
  // The set-up failure is a handshake error whose last cause is the protocol error.
  EXPECT_EQ(channel.error().source.text(), "the HTTP/2 set-up failed");
  ASSERT_FALSE(channel.error().source.causes().empty());
  EXPECT_TRUE(channel.error().source.causes().back().starts_with("HTTP/2 protocol error: "))
      << channel.error().source.long_form();
  EXPECT_TRUE(eventually([&] { return closed_by_client.load(); }));
}

// Encodes one SETTINGS entry as six bytes: a 16-bit id, then a 32-bit value, both big-endian; for
// example, id 0x4 with value 0x7fffffff gives 00 04 7f ff ff ff.
std::string settings_entry(std::uint16_t id, std::uint32_t value) {
  const std::array<std::uint8_t, 6> bytes = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
                                             static_cast<std::uint8_t>(value >> 24),
                                             static_cast<std::uint8_t>(value >> 16),
                                             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return {bytes.begin(), bytes.end()};
}

TEST_F(RawPeerTest, PeerThatStopsAnsweringWithItsSocketOpenIsLeftAndTheNextCallConnectsAfresh) {
  struct Case {
    const char* name;
    // Going by the expected reasons, the three durations after the set-up timeout are: the quiet
    // time before a keep-alive ping, how long the ping's answer may take, and how long a write may
    // take.
    ChannelOptions options;
    // Sent to the stalled connection: a request the peer must read before
    // the client can finish writing it, or none.
    std::size_t request_length;
    std::string reason;
    bool call_past_its_limit = false;  // as a health check the peer never answers
  };
  // In each case only one limit is short (100 or 200 ms) and the rest are 60 s, so only the
  // intended watchdog can end the connection; the third case relies on the call's own 200 ms
  // limit.
  const Case cases[] = {
      {"frozen: neither reads nor answers a keep-alive ping", {"[::]:50051", 5000ms, 100ms, 200ms, 60s}, 0,
       "the peer did not answer a keep-alive ping within 200 ms"},
      {"stops reading while a request is written", {"[::]:50051", 5000ms, 60s, 60s, 200ms}, 16 << 20,
       "a write did not finish within 200 ms"},
      {"a call on it passes its limit", {"[::]:50051", 5000ms, 60s, 60s, 60s}, 0,
       "health check timed out after 200 ms", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> verdict_seen = false;
    std::atomic<bool> closed_by_client = false;
    RawHttp2Peer peer(socket_path, [&](RawPeerConnection& connection, int index) {
      if (index > 0) return serve_well(connection);
      if (!connection.handshake()) return;
      // Room for the whole request on the client's side, so only the socket can hold it.
      connection.send_frame(h2::kSettings, 0, 0, settings_entry(0x4, 0x7fffffff));
      const auto request = connection.next_request();
      if (!request) return;
      connection.send_grpc_headers(request->stream);
      // Frozen from here on, for as long as the test waits for its verdict.
      for (int waited = 0; !verdict_seen && waited < 2000; ++waited) std::this_thread::sleep_for(10ms);
      connection.drain_until_closed();
      closed_by_client = true;
    });
    auto channel = connect(c.options);
    ASSERT_TRUE(channel) << channel.error().debug();
    auto stream = runtime.run(channel->server_streaming(std::string(kStreamPath), ""));
    ASSERT_TRUE(stream) << stream.error().debug();
    // The oversized request cannot finish while the peer does not read, so it runs in the
    // background and is checked after the verdict.
    std::optional<std::future<StatusOr<UnaryResponse>>> stuck_write;
    if (c.request_length > 0) {
      stuck_write = runtime.start(channel->unary(std::string(kUnaryPath), std::string(c.request_length, 'x')));
    }
    std::optional<std::future<StatusOr<UnaryResponse>>> limited_call;
    if (c.call_past_its_limit) {
      // When the call's limit runs out, this Error's text becomes the call's message, as the
      // checks below expect.
      const Error expired(c.reason);
      limited_call = runtime.start(channel->unary(std::string(kUnaryPath), "", 200ms, expired));
    }

    // This read is what waits for the verdict: it fails only once the connection is judged dead.
    auto failed = next(*stream);
    // Releases the frozen peer into drain_until_closed so that it can see the client close the
    // socket.
    verdict_seen = true;
    ASSERT_FALSE(failed) << "the call in flight fails";
    EXPECT_EQ(failed.error().code(), StatusCode::unavailable);
    // The stream sharing the connection fails as unavailable, with the reason behind "connection
    // lost: ".
    EXPECT_EQ(failed.error().message(), "connection lost: " + c.reason);
    if (limited_call) {
      ASSERT_EQ(limited_call->wait_for(10s), std::future_status::ready);
      auto limited = limited_call->get();
      ASSERT_FALSE(limited);
      // The call that ran past its limit reports deadline_exceeded with its own text, unlike the
      // stream beside it.
      EXPECT_EQ(limited.error().code(), StatusCode::deadline_exceeded);
      EXPECT_EQ(limited.error().message(), c.reason);
    }
    if (stuck_write) {
      ASSERT_EQ(stuck_write->wait_for(10s), std::future_status::ready);
      auto written = stuck_write->get();
      ASSERT_FALSE(written);
      // The write cut off by the dropped connection fails as unavailable.
      EXPECT_EQ(written.error().code(), StatusCode::unavailable);
    }
    EXPECT_TRUE(eventually([&] { return closed_by_client.load(); })) << "the socket was closed";
    expect_next_call_on_a_new_connection(*channel, peer);
  }
}

// Reads keep the link alive: a peer that writes more often than the idle time
// never gets a keep-alive PING; fallen quiet, it gets one about that time
// later, and once it answered, the next one on the same connection.
TEST_F(RawPeerTest, KeepAlivePingsOnlyAQuietLinkAndGoesOnOnceAnswered) {
  using Clock = std::chrono::steady_clock;
  // Busy for three idle spans, 1500 ms, which is well past when a ping would be due if the peer's
  // own writes did not count as traffic.
  constexpr auto kIdle = 500ms;
  // Only a PING without ACK comes from the client on its own; any ACK the client sends back to the
  // peer's pings is ignored.
  const auto client_ping = [](const corvane::testing::Http2Frame& frame) {
    return frame.type == h2::kPing && (frame.flags & h2::kAck) == 0;
  };
  std::promise<std::string> verdict;
  RawHttp2Peer peer(socket_path, [&](RawPeerConnection& connection, int) {
    // Each way out sets the promise once, so the test's wait ends with a named outcome.
    if (!connection.handshake()) return verdict.set_value("closed in the set-up");
    const auto busy_until = Clock::now() + 3 * kIdle;
    while (Clock::now() < busy_until) {
      connection.send_frame(h2::kPing, 0, 0, std::string(8, '\0'));
      std::this_thread::sleep_for(20ms);
      // Reads only what is already waiting, so the loop keeps writing about every 20 ms.
      while (connection.input_waiting()) {
        const auto frame = connection.read_frame();
        if (!frame) return verdict.set_value("closed while busy");
        if (client_ping(*frame)) return verdict.set_value("pinged while busy");
      }
    }
    // Quiet phase: the peer only reads, and frames other than a client ping are skipped without
    // counting.
    for (int answered = 0; answered < 2;) {
      // The clock restarts before each read, so a ping must come at least half an idle span (250
      // ms) after the previous frame or the end of the busy phase.
      const auto quiet_since = Clock::now();
      const auto frame = connection.read_frame();
      if (!frame) return verdict.set_value("closed while quiet");
      if (!client_ping(*frame)) continue;
      if (Clock::now() - quiet_since < kIdle / 2) return verdict.set_value("pinged too early");
      // The ACK echoes the ping's payload; the second ping that must follow comes on this same
      // connection.
      connection.send_frame(h2::kPing, h2::kAck, 0, frame->payload);
      ++answered;
    }
    verdict.set_value("two pings, each after a quiet spell");
    connection.drain_until_closed();
  });
  // Idle after 500 ms, 5 s for a ping answer, and 60 s for writes.
  auto channel = connect(ChannelOptions{"[::]:50051", 5000ms, kIdle, 5000ms, 60s});
  ASSERT_TRUE(channel) << channel.error().debug();
  auto result = verdict.get_future();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), "two pings, each after a quiet spell");
}

TEST_F(RawPeerTest, UnaryCallPastItsLimitRetiresItsConnectionWhileOneInTimeIsNot) {
  // The first request is left unanswered after its headers; other connections serve well.
  std::atomic<bool> first_closed = false;
  RawHttp2Peer peer(socket_path, [&](RawPeerConnection& connection, int index) {
    if (index > 0) return serve_well(connection);
    if (!connection.handshake()) return;
    const auto stalled = connection.next_request();
    if (!stalled) return;
    connection.send_grpc_headers(stalled->stream);
    connection.drain_until_closed();
    first_closed = true;
  });
  auto channel = connect();
  ASSERT_TRUE(channel) << channel.error().debug();

  const auto started = std::chrono::steady_clock::now();
  const Error expired("the call took too long");
  // The call's own limit is 100 ms; the 10 s bound only guards the test.
  auto cut_short = runtime.run(channel->unary(std::string(kUnaryPath), "", 100ms, expired), 10s);
  ASSERT_FALSE(cut_short);
  EXPECT_EQ(cut_short.error().code(), StatusCode::deadline_exceeded);
  EXPECT_EQ(cut_short.error().message(), "the call took too long");
  // The call must not fail before its limit has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
  // The expired call also retires its connection, which the first peer connection sees as a close
  // by the client.
  EXPECT_TRUE(eventually([&] { return first_closed.load(); })) << "the connection that did not answer was closed";

  // Well inside its limit, and the earlier call's timer cancels nothing more.
  auto in_time = runtime.run(channel->unary(std::string(kUnaryPath), "", 60s, expired), 10s);
  ASSERT_TRUE(in_time) << in_time.error().debug();
  EXPECT_EQ(in_time->message, "ok");
  // The call in time used exactly one new connection and left it open.
  EXPECT_EQ(peer.accepted(), 2);
}

// Builds a GOAWAY payload from the last stream id and the error code, each four bytes big-endian,
// then the optional debug text; for example, (3, 0) gives 00 00 00 03 00 00 00 00.
std::string goaway_payload(std::uint32_t last_stream, std::uint32_t error_code, std::string_view debug = {}) {
  std::string payload;
  for (const std::uint32_t value : {last_stream, error_code}) {
    for (int shift = 24; shift >= 0; shift -= 8) payload += static_cast<char>((value >> shift) & 0xff);
  }
  return payload + std::string(debug);
}

TEST_F(RawPeerTest, AfterAGracefulGoawayNewCallsGoToANewConnectionAndOpenStreamsFinish) {
  std::atomic<bool> second_connection = false;
  std::atomic<bool> closed_by_client = false;
  RawHttp2Peer peer(socket_path, [&](RawPeerConnection& connection, int index) {
    if (index > 0) {
      second_connection = true;
      return serve_well(connection);
    }
    if (!connection.handshake()) return;
    const auto request = connection.next_request();
    if (!request) return;
    connection.send_grpc_headers(request->stream);
    // Error code 0, with the last stream set to the open request's id, so that stream may still
    // finish.
    connection.send_frame(h2::kGoaway, 0, 0, goaway_payload(request->stream, 0));
    while (!second_connection) std::this_thread::sleep_for(10ms);
    // Sent only after a second connection exists, so the stream is still open while new calls have
    // moved away.
    connection.send_data(request->stream, grpc_message("late"), false);
    connection.send_grpc_trailers(request->stream, 0);
    connection.drain_until_closed();
    closed_by_client = true;
  });
  auto channel = connect();
  ASSERT_TRUE(channel);
  auto stream = runtime.run(channel->server_streaming(std::string(kStreamPath), ""));
  ASSERT_TRUE(stream) << stream.error().debug();

  // Whether or not the GOAWAY has arrived when it starts, the call ends up on a new connection.
  auto answer = runtime.run(channel->unary(std::string(kUnaryPath), ""), 10s);
  ASSERT_TRUE(answer) << answer.error().debug();
  EXPECT_EQ(answer->message, "ok");
  EXPECT_EQ(peer.accepted(), 2);

  auto late = next(*stream);
  ASSERT_TRUE(late) << late.error().debug();
  // The message sent after the GOAWAY still reaches the stream.
  EXPECT_EQ(late->value_or("none"), "late") << "the stream open under the GOAWAY was not cut";
  auto end = next(*stream);
  ASSERT_TRUE(end) << end.error().debug();
  // An empty optional marks the normal end of the stream after status 0.
  EXPECT_FALSE(end->has_value());
  EXPECT_TRUE(eventually([&] { return closed_by_client.load(); })) << "the old connection closed once drained";
}

TEST_F(RawPeerTest, GoawayDuringTheSetUpIsNamedWithItsErrorCode) {
  RawHttp2Peer peer(socket_path, [&](RawPeerConnection& connection, int) {
    // SETTINGS and GOAWAY in one write, before reading anything.
    connection.send_raw(encode_frame(h2::kSettings, 0, 0, "") +
                        encode_frame(h2::kGoaway, 0, 0, goaway_payload(0, 0xb, "too_many_pings")));
    connection.drain_until_closed();
  });
  auto channel = connect();
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().source.text(), "the HTTP/2 set-up failed");
  // long_form puts each cause under "Caused by:". The GOAWAY cause gives the code as a number and
  // a name, the last stream, and the debug text.
  EXPECT_EQ(channel.error().source.long_form(),
            "the HTTP/2 set-up failed\n\nCaused by:\n    the peer sent GOAWAY with error code 11 (ENHANCE_YOUR_CALM), "
            "last stream 0: too_many_pings");
}

TEST_F(RawPeerTest, StreamNobodyReadsHoldsThePeerAtItsWindowUntilTheReaderTakesItems) {
  struct Case {
    const char* name;
    std::size_t item_length;
  };
  // Two item sizes: 64 KiB, and the largest message the client accepts.
  const Case cases[] = {
      {"64 KiB items", 64 * 1024},
      {"items of the largest size", kMaxReceiveMessageLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::pair<std::size_t, std::int64_t>> blocked;  // bytes sent, the stream's window
    std::size_t items = 0;
    RawHttp2Peer peer(socket_path, [&](RawPeerConnection& connection, int) {
      if (!connection.handshake()) return;
      const auto request = connection.next_request();
      if (!request) return;
      connection.send_grpc_headers(request->stream);
      const std::string item = grpc_message(std::string(c.item_length, 'x'));
      // The window the client advertised for a stream, which is all the peer may send before the
      // client opens it again.
      const auto window = static_cast<std::size_t>(connection.initial_stream_window());
      // Enough items for more than three windows. For example, with a window of 8388608 bytes and
      // items of 65541 bytes with prefix: 3·8388608/65541 = 383, plus 1 gives 384 items.
      items = 3 * window / item.size() + 1;
      std::string flood;
      for (std::size_t i = 0; i < items; ++i) flood += item;
      // Writes until flow control leaves no room and returns the bytes sent; the client is not
      // reading yet, so it does not open the window.
      const auto sent = connection.send_data_until_blocked(request->stream, flood);
      blocked.set_value({sent, connection.initial_stream_window()});
      // The rest goes out only as the reader takes items and the client opens the window again.
      connection.send_data(request->stream, std::string_view(flood).substr(sent), false);
      connection.send_grpc_trailers(request->stream, 0);
      connection.drain_until_closed();
    });
    auto channel = connect();
    ASSERT_TRUE(channel);
    auto stream = runtime.run(channel->server_streaming(std::string(kStreamPath), ""));
    ASSERT_TRUE(stream);

    auto held = blocked.get_future();
    ASSERT_EQ(held.wait_for(20s), std::future_status::ready) << "the peer never ran out of window";
    const auto [sent, window] = held.get();
    // The window must hold at least one message of the largest size with its prefix, or such a
    // message could not arrive at all.
    EXPECT_GE(window, static_cast<std::int64_t>(kMaxReceiveMessageLength + kMessagePrefixLength));
    EXPECT_LE(sent, static_cast<std::size_t>(window)) << "the client took more than its window";

    std::size_t read = 0;
    // Reads until the stream ends, checking each item's size and counting items.
    for (;;) {
      auto item = next(*stream);
      ASSERT_TRUE(item) << item.error().debug();
      if (!item->has_value()) break;
      EXPECT_EQ((*item)->size(), c.item_length);
      ++read;
    }
    EXPECT_EQ(read, items) << "taking items opened the window again, to the last one";
  }
}

TEST_F(RawPeerTest, StatusComesFromTheClosingBlockAndTheContentTypeMustBeGrpc) {
  struct Case {
    const char* name;
    HeaderList response;
    // When true, the first headers end the stream and carry the status; no data or trailers
    // follow.
    bool trailers_only;
    std::optional<HeaderList> trailers;
    std::optional<StatusCode> failure;  // none: the call answers "ok"
    std::string message;
  };
  const HeaderList grpc_response = {{":status", "200"}, {"content-type", "application/grpc"}};
  // Copies the list and appends one header, so cases can build on grpc_response without changing
  // it.
  const auto with = [](HeaderList headers, std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return headers;
  };
  // The cases show that grpc-message is percent-decoded ("%21" gives "!"), that grpc-status counts
  // only in the closing block, and that content-type must be application/grpc, either alone, with
  // a "+" suffix, or with parameters.
  const Case cases[] = {
      {"status 0 in the trailers", grpc_response, false, HeaderList{{"grpc-status", "0"}}, std::nullopt, ""},
      {"Trailers-Only", with(with(grpc_response, "grpc-status", "5"), "grpc-message", "gone%21"), true,
       std::nullopt, StatusCode::not_found, "gone!"},
      {"empty grpc-status", grpc_response, false, HeaderList{{"grpc-status", ""}}, StatusCode::unknown,
       "protocol error: the response's grpc-status is empty"},
      {"no grpc-status in the trailers", grpc_response, false, HeaderList{}, StatusCode::unknown,
       "protocol error: the response ended without grpc-status"},
      {"grpc-status only in the first headers", with(grpc_response, "grpc-status", "0"), false, HeaderList{},
       StatusCode::unknown, "protocol error: the response ended without grpc-status"},
      {"grpc-status not a number", grpc_response, false, HeaderList{{"grpc-status", "OK"}},
       StatusCode::unknown, "protocol error: the response's grpc-status is not a number: \"OK\""},
      {"content-type text/html", {{":status", "200"}, {"content-type", "text/html"}}, false,
       HeaderList{{"grpc-status", "0"}}, StatusCode::internal,
       "protocol error: invalid content-type: \"text/html\""},
      {"no content-type", {{":status", "200"}}, false, HeaderList{{"grpc-status", "0"}}, StatusCode::internal,
       "protocol error: invalid content-type: none"},
      {"content-type application/grpcx", {{":status", "200"}, {"content-type", "application/grpcx"}}, false,
       HeaderList{{"grpc-status", "0"}}, StatusCode::internal,
       "protocol error: invalid content-type: \"application/grpcx\""},
      {"content-type application/grpc+proto", {{":status", "200"}, {"content-type", "application/grpc+proto"}},
       false, HeaderList{{"grpc-status", "0"}}, std::nullopt, ""},
      {"content-type with parameters", {{":status", "200"}, {"content-type", "application/grpc;charset=x"}},
       false, HeaderList{{"grpc-status", "0"}}, std::nullopt, ""},
  };
  // The case being served: the handler reads it, and the test advances it after each call. Calls
  // run one at a time, so both sides stay on the same case.
  std::atomic<std::size_t> current = 0;
  RawHttp2Peer peer(socket_path, [&](RawPeerConnection& connection, int) {
    if (!connection.handshake()) return;
    while (auto request = connection.next_request()) {
      const Case& c = cases[current];
      // The third argument ends the stream with these headers when the case is Trailers-Only.
      connection.send_headers(request->stream, c.response, c.trailers_only);
      if (c.trailers_only) continue;
      connection.send_data(request->stream, grpc_message("ok"), false);
      connection.send_headers(request->stream, *c.trailers, true);
    }
  });
  auto channel = connect();
  ASSERT_TRUE(channel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = runtime.run(channel->unary(std::string(kUnaryPath), ""), 10s);
    if (!c.failure) {
      ASSERT_TRUE(answer) << answer.error().debug();
      EXPECT_EQ(answer->message, "ok");
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().code(), *c.failure);
      EXPECT_EQ(answer.error().message(), c.message);
    }
    ++current;
  }
  // Every case, failing or not, ran on the one connection.
  EXPECT_EQ(peer.accepted(), 1) << "a failing status leaves the connection alone";
}

}  // namespace
}  // namespace corvane::grpc
