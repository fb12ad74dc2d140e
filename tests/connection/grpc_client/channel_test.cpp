// The client against the grpc++ test agent on a real Unix socket.
#include "connection/grpc_client/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/sample_notification.h"
#include "agent/silent_peer.h"
#include "agent/test_agent.h"
#include "agent/test_runtime.h"
#include "connection/agent_client/tessary_client.h"
#include "connection/grpc_client/framing.h"
#include "connection/grpc_client/socket_helpers.h"
#include "connection/transport/local_pipe.h"

namespace corvane::grpc {
namespace {

using namespace std::chrono_literals;
using agent::v1::TessaryServiceClient;
using corvane::testing::Reply;
using corvane::testing::Stream;
using corvane::testing::TestAgent;

// A socket stream with a test's own doing around its writes.
class DecoratedByteStream : public ByteStream {
 public:
  // Reads and close go straight to the wrapped socket, so subclasses only override `write_all`;
  // `inner_` stays reachable to them for that.
  explicit DecoratedByteStream(std::unique_ptr<ByteStream> inner) : inner_(std::move(inner)) {}
  asio::awaitable<std::size_t> read_some(asio::mutable_buffer buffer, std::error_code& ec) override {
    return inner_->read_some(buffer, ec);
  }
  void close() override { inner_->close(); }

 protected:
  std::unique_ptr<ByteStream> inner_;
};

// Connects to `path` and wraps each socket in a `Decorator` that shares `shared`.
template <class Decorator, class Shared>
Connector decorated_connector(asio::any_io_executor executor, std::string path,
                              std::shared_ptr<Shared> shared) {
  // The lambda captures the shared object by value, so every socket it opens, including one opened
  // for a reconnect, wraps around the same gate or record.
  return [executor, path, shared]() -> asio::awaitable<Result<std::unique_ptr<ByteStream>>> {
    auto stream = transport::open_local_pipe(executor, path);
    // A failed connect is passed back unchanged, so connect errors are the same as with an
    // undecorated socket.
    if (!stream) co_return stream;
    co_return std::unique_ptr<ByteStream>(std::make_unique<Decorator>(std::move(*stream), shared));
  };
}

// A socket whose writes can be held at a gate, so that requests queue
// behind the one being written.
class GatedByteStream final : public DecoratedByteStream {
 public:
  struct Gate {
    // The channel holds one signal, so `open` can be called before any write waits. The next held
    // write then takes the stored signal instead of blocking.
    explicit Gate(asio::any_io_executor executor) : opened(executor, 1) {}
    std::atomic<bool> closed{false};
    std::atomic<bool> holding{false};  // a write waits at the closed gate
    asio::experimental::concurrent_channel<void(std::error_code, bool)> opened;
    // `closed` is cleared first so that later writes pass straight through. The single signal
    // wakes one held write, and `try_send` does nothing when a signal is already stored.
    void open() {
      closed = false;
      opened.try_send(std::error_code{}, true);
    }
  };

  GatedByteStream(std::unique_ptr<ByteStream> inner, std::shared_ptr<Gate> gate)
      : DecoratedByteStream(std::move(inner)), gate_(std::move(gate)) {}

  asio::awaitable<void> write_all(asio::const_buffer buffer, std::error_code& ec) override {
    // The gate is checked only on entry, so a write already past this point is never held.
    // `holding` lets the test see that a write is waiting. `as_tuple` turns a receive error into a
    // value, so the write carries on either way.
    if (gate_->closed) {
      gate_->holding = true;
      co_await gate_->opened.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    }
    co_await inner_->write_all(buffer, ec);
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// A socket that notes the stream of every RST_STREAM frame the client writes.
class ResetRecordingByteStream final : public DecoratedByteStream {
 public:
  struct Record {
    std::mutex mutex;
    std::string unparsed;
    // The client's HTTP/2 connection preface is 24 bytes and carries no frames, so it is skipped
    // before frame parsing starts.
    std::size_t preface_left = 24;
    std::vector<std::uint32_t> reset_streams;

    // The list is returned as a copy taken under the lock, because the socket's writes keep
    // appending to it.
    std::vector<std::uint32_t> resets() {
      std::lock_guard lock(mutex);
      return reset_streams;
    }
  };

  ResetRecordingByteStream(std::unique_ptr<ByteStream> inner, std::shared_ptr<Record> record)
      : DecoratedByteStream(std::move(inner)), record_(std::move(record)) {}

  asio::awaitable<void> write_all(asio::const_buffer buffer, std::error_code& ec) override {
    // Frames are noted before the bytes are forwarded, so a write that then fails is still
    // counted.
    note(std::string_view(static_cast<const char*>(buffer.data()), buffer.size()));
    co_await inner_->write_all(buffer, ec);
  }

 private:
  // For example, the bytes 00 01 02 give (0 << 16) | (1 << 8) | 2 = 258.
  static std::uint32_t big_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
    return value;
  }

  // Writes can split or join frames, so bytes are appended to `unparsed` and whole frames are cut
  // from its front. Each frame has a 9-byte header made of a 3-byte length, a type byte, a flags
  // byte and a 4-byte stream id whose top bit is masked off. For example, 00 00 04 03 00 00 00 00
  // 05 followed by 4 bytes is an RST_STREAM frame for stream 5, and it consumes 13 bytes.
  void note(std::string_view bytes) {
    std::lock_guard lock(record_->mutex);
    const std::size_t preface = std::min(record_->preface_left, bytes.size());
    record_->preface_left -= preface;
    record_->unparsed.append(bytes.substr(preface));
    std::string_view frames = record_->unparsed;
    while (frames.size() >= 9) {
      const std::size_t length = big_endian(frames.substr(0, 3));
      if (frames.size() < 9 + length) break;
      constexpr char kRstStream = 0x3;
      if (frames[3] == kRstStream)
        record_->reset_streams.push_back(big_endian(frames.substr(5, 4)) & 0x7FFFFFFFu);
      frames.remove_prefix(9 + length);
    }
    // Only the incomplete tail of a frame is kept for the next write.
    record_->unparsed = std::string(frames);
  }

  std::shared_ptr<Record> record_;
};

class ChannelTest : public ::testing::Test {
 protected:
  // Each test starts with a running agent; if it fails to start, the test stops here.
  void SetUp() override { ASSERT_TRUE(agent.start()); }

  Expected<Channel, TransportError> connect(const std::string& path, ChannelOptions options = {}) {
    const auto connector = socket_connector(runtime.executor(), path);
    // `runtime.run` blocks until the connect coroutine finishes and returns its result.
    return runtime.run(Channel::connect(runtime.executor(), connector, options));
  }

  TessaryServiceClient client() {
    auto channel = connect(agent.socket_path());
    // A failed connect throws, so a test that needs a working client errors out instead of
    // carrying on.
    if (!channel) throw std::runtime_error(channel.error().debug());
    return TessaryServiceClient(*channel);
  }

  template <class Message>
  StatusOr<std::vector<Message>> read_all(agent::v1::MessageStream<Message>& stream) {
    // Reads until the stream ends, shown by an empty optional, and returns the items. The first
    // error is returned instead, and the items read so far are dropped.
    return runtime.run([&]() -> asio::awaitable<StatusOr<std::vector<Message>>> {
      std::vector<Message> items;
      for (;;) {
        auto item = co_await stream.message();
        if (!item) co_return std::move(item).error();
        if (!item->has_value()) co_return items;
        items.push_back(std::move(**item));
      }
    }());
  }

  template <class Message>
  StatusOr<std::optional<Message>> read_one(agent::v1::MessageStream<Message>& stream) {
    // One read gives an error, an empty optional once the stream has ended, or the next message.
    return runtime.run(stream.message());
  }

  corvane::testing::TempFolder folder;
  // Members are built in order: the agent's socket lives inside the temporary folder, so the
  // folder must exist first.
  TestAgent agent{folder.file("agent.sock")};
  corvane::testing::TestRuntime runtime;
};

TEST_F(ChannelTest, UnaryMethodsReachTheAgentAndDecode) {
  auto tessary = client();
  // The reply is set after the connect and before the call, which is all the health check needs.
  agent.set_health_reply({TestAgent::health_body("7.1.0", true)});
  auto health = runtime.run(tessary.health_check({}));
  ASSERT_TRUE(health) << health.error().debug();
  EXPECT_EQ(health->version, "7.1.0");
  EXPECT_TRUE(health->healthy);

  auto accepted = runtime.run(tessary.accept_notification({"notification-42"}));
  ASSERT_TRUE(accepted) << accepted.error().debug();
  EXPECT_EQ(agent.accepted_ids(), std::vector<std::string>{"notification-42"});
}

TEST_F(ChannelTest, NotificationStreamDeliversItemsInOrderThenEnds) {
  auto tessary = client();
  const auto now = std::chrono::system_clock::now();
  // The sample body is sent when the stream opens. The empty push below adds a second item, which
  // is why exactly two items are expected.
  agent.set_on_open(Stream::notifications, {corvane::testing::sample_notifications_body(now)});
  auto stream = runtime.run(tessary.watch_notifications({}));
  ASSERT_TRUE(stream) << stream.error().debug();
  // An empty body decodes as a message with no fields, so the second item has no notifications.
  agent.push(Stream::notifications, std::string());  // an empty list
  agent.finish(Stream::notifications);

  auto items = read_all(*stream);
  ASSERT_TRUE(items) << items.error().debug();
  ASSERT_EQ(items->size(), 2u);
  const auto& sample = (*items)[0].notifications.at(0);
  EXPECT_EQ(sample.id, "sample-reboot-1");
  EXPECT_EQ(sample.type, static_cast<std::int32_t>(agent::v1::NotificationType::Reboot));
  EXPECT_EQ(sample.status, static_cast<std::int32_t>(agent::v1::NotificationStatus::Pending));
  EXPECT_TRUE(sample.last_reminded_at.has_value());
  EXPECT_TRUE(sample.deadline_at.has_value());
  EXPECT_TRUE((*items)[1].notifications.empty());

  auto after_end = read_one(*stream);
  ASSERT_TRUE(after_end);
  EXPECT_FALSE(after_end->has_value()) << "an ended stream keeps answering with no message";
}

TEST_F(ChannelTest, CommandStreamDeliversBrandingTexts) {
  auto tessary = client();
  auto stream = runtime.run(tessary.watch_commands({}));
  ASSERT_TRUE(stream) << stream.error().debug();
  agent.push(Stream::commands, TestAgent::branding_body("Managed by Example IT"));
  auto item = read_one(*stream);
  ASSERT_TRUE(item && item->has_value());
  ASSERT_TRUE((*item)->command.has_value());
  const auto* branding = std::get_if<agent::v1::CommandSetBrandingMessage>(&(*item)->command->command);
  ASSERT_NE(branding, nullptr);
  EXPECT_EQ(branding->branding_message, "Managed by Example IT");
}

TEST_F(ChannelTest, FailingStatusesKeepTheirCodeAndDecodedMessage) {
  auto tessary = client();
  // The text mixes a percent sign, a non-ASCII UTF-8 character, a newline and quotes, which the
  // gRPC status message has to encode on the wire. Comparing it whole checks that it is decoded
  // back exactly.
  const std::string message = "agent busy: 100% \xc3\xbc\n\"quoted\"";

  // Trailers-Only answer to a unary call.
  agent.set_health_reply({std::nullopt, ::grpc::Status(::grpc::StatusCode::NOT_FOUND, message)});
  auto health = runtime.run(tessary.health_check({}));
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().code(), StatusCode::not_found);
  EXPECT_EQ(health.error().message(), message);

  // A stream that the agent ends with a status after an item.
  auto stream = runtime.run(tessary.watch_commands({}));
  ASSERT_TRUE(stream);
  // The agent sends one item and then ends the stream with a failing status. The reads must show
  // the item, then the error, then an ended stream.
  agent.push(Stream::commands, TestAgent::branding_body("x"));
  agent.finish(Stream::commands, ::grpc::Status(::grpc::StatusCode::PERMISSION_DENIED, message));
  auto first = read_one(*stream);
  EXPECT_TRUE(first && first->has_value());
  auto failed = read_one(*stream);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), StatusCode::permission_denied);
  EXPECT_EQ(failed.error().message(), message);
  auto after = read_one(*stream);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->has_value());
}

TEST_F(ChannelTest, UnaryAnswerWithoutMessageIsInternal) {
  auto tessary = client();
  // The reply has no body and a default OK status, so the client receives a success with no
  // message.
  agent.set_health_reply({std::nullopt});
  auto health = runtime.run(tessary.health_check({}));
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().code(), StatusCode::internal);
  EXPECT_EQ(health.error().message(), "protocol error: missing response message");
}

// A stream item of exactly `size` bytes: one field 15 (unknown, skipped).
std::string item_of_size(std::size_t size) {
  // The length is written as a four-byte varint padded with continuation bits, so the total size
  // is exact; `size` must be at least 5. For example, a size of 10 gives a payload of 5, written
  // as 0x85 0x80 0x80 0x00 followed by five 'x' bytes. The key byte 0x7a is (15 << 3) | 2, a
  // length-delimited field 15.
  const std::size_t payload = size - 5;  // key byte and a four-byte length
  std::string body(1, '\x7a');
  for (std::size_t value = payload, i = 0; i < 4; ++i, value >>= 7) {
    body += static_cast<char>((value & 0x7f) | (i < 3 ? 0x80 : 0));
  }
  return body + std::string(payload, 'x');
}

TEST_F(ChannelTest, ReceiveLimitIsFourMebibytes) {
  struct Case {
    std::size_t size;
    bool accepted;
  };
  // An item of exactly the limit is accepted and one byte more is refused. The expected message
  // puts the limit at 4194304 bytes.
  const Case cases[] = {{kMaxReceiveMessageLength, true}, {kMaxReceiveMessageLength + 1, false}};
  auto tessary = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Each case uses a fresh stream, because a refused item fails the stream it came on.
    auto stream = runtime.run(tessary.watch_notifications({}));
    ASSERT_TRUE(stream);
    agent.push(Stream::notifications, item_of_size(c.size));
    auto item = read_one(*stream);
    if (c.accepted) {
      ASSERT_TRUE(item) << item.error().debug();
      EXPECT_TRUE(item->has_value());
    } else {
      ASSERT_FALSE(item);
      EXPECT_EQ(item.error().code(), StatusCode::out_of_range);
      EXPECT_EQ(item.error().message(),
                "Error, decoded message length too large: found 4194305 bytes, the limit is: 4194304 bytes");
    }
    // Ending the agent's side of the stream lets the next case open a new one cleanly.
    agent.finish(Stream::notifications);
  }
  auto health = runtime.run(tessary.health_check({}));
  EXPECT_TRUE(health) << "a refused item leaves the connection usable";
  agent.stop();  // with the client still connected: the agent's GOAWAY is honoured
}

TEST_F(ChannelTest, MalformedItemIsInternalWithTheCodecText) {
  auto tessary = client();
  auto stream = runtime.run(tessary.watch_notifications({}));
  ASSERT_TRUE(stream);
  // notifications { id: "\xff" }: not UTF-8.
  agent.push(Stream::notifications, std::string("\x12\x03\x0a\x01\xff", 5));
  auto item = read_one(*stream);
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().code(), StatusCode::internal);
  EXPECT_EQ(item.error().message(),
            "failed to decode Protobuf message: Notification.id: WatchNotificationsResponse.notifications: "
            "invalid string value: data is not UTF-8 encoded");
}

TEST_F(ChannelTest, CancelledReadResetsItsStreamOnly) {
  using namespace asio::experimental::awaitable_operators;
  auto tessary = client();
  auto stream = runtime.run(tessary.watch_notifications({}));
  ASSERT_TRUE(stream);
  // The test waits until the agent has the stream open, so that a reset has a live stream to end.
  ASSERT_TRUE(eventually([&] { return agent.open_streams(Stream::notifications) == 1; }));

  auto outcome = runtime.run([&]() -> asio::awaitable<bool> {
    // The `||` operator cancels whichever side loses. Index 1 means the 20 ms timer won and the
    // pending read was cancelled.
    asio::steady_timer stop_signal(co_await asio::this_coro::executor, 20ms);
    auto winner = co_await (stream->message() || stop_signal.async_wait(asio::use_awaitable));
    co_return winner.index() == 1;
  }());
  EXPECT_TRUE(outcome) << "the stop signal ended the wait";
  EXPECT_TRUE(eventually([&] { return agent.open_streams(Stream::notifications) == 0; }))
      << "the agent saw the stream reset";
  EXPECT_TRUE(runtime.run(tessary.health_check({}))) << "the connection carries on";
}

TEST_F(ChannelTest, CallCancelledWhileQueuedBehindAWriteNeverReachesTheAgent) {
  using namespace asio::experimental::awaitable_operators;
  // The gate is shared by every socket the connector opens.
  auto gate = std::make_shared<GatedByteStream::Gate>(runtime.executor());
  const auto connector = decorated_connector<GatedByteStream>(runtime.executor(), agent.socket_path(), gate);
  const ChannelOptions options;
  auto channel = runtime.run(Channel::connect(runtime.executor(), connector, options));
  ASSERT_TRUE(channel);
  TessaryServiceClient tessary(*channel);
  // The gate closes only after the connect, so the HTTP/2 setup writes pass and the health check's
  // write is the one held.
  gate->closed = true;

  std::atomic<bool> held_check_passed = false;
  // The call is spawned with `use_future` so the test thread can go on while the call's write is
  // stuck at the gate.
  auto held_check = asio::co_spawn(
      runtime.executor(),
      [&]() -> asio::awaitable<void> {
        held_check_passed = static_cast<bool>(co_await tessary.health_check({}));
      },
      asio::use_future);
  // Waiting until the write is really held makes sure the next request queues behind it, not ahead
  // of it.
  ASSERT_TRUE(eventually([&] { return gate->holding.load(); })) << "the health check's write is held";
  const bool gave_up = runtime.run([&]() -> asio::awaitable<bool> {
    asio::steady_timer give_up(co_await asio::this_coro::executor, 50ms);
    // The stream request is still queued when the 50 ms timer cancels it.
    auto winner = co_await (tessary.watch_notifications({}) || give_up.async_wait(asio::use_awaitable));
    co_return winner.index() == 1;
  }());
  ASSERT_TRUE(gave_up) << "nothing reached the agent, so no stream could open";
  // Releasing the held write lets the queue drain. The cancelled request must be dropped, not
  // sent.
  gate->open();

  // `get` waits for the held call and rethrows anything the coroutine threw.
  held_check.get();
  EXPECT_TRUE(held_check_passed) << "the held call goes through";
  EXPECT_TRUE(runtime.run(tessary.health_check({})));
  // A false result means no notifications stream opened within 300 ms, which shows the cancelled
  // request's headers never reached the agent.
  EXPECT_FALSE(agent.wait_for_streams_opened(Stream::notifications, 1, 300ms))
      << "the cancelled request's headers were sent; open streams: "
      << agent.open_streams(Stream::notifications);
}

TEST_F(ChannelTest, OnlyACallEndedByTheClientResetsItsStream) {
  using namespace asio::experimental::awaitable_operators;
  // The record is shared so that every frame the connection writes is parsed in one place.
  auto record = std::make_shared<ResetRecordingByteStream::Record>();
  const auto connector =
      decorated_connector<ResetRecordingByteStream>(runtime.executor(), agent.socket_path(), record);
  const ChannelOptions options;
  auto channel = runtime.run(Channel::connect(runtime.executor(), connector, options));
  ASSERT_TRUE(channel);
  TessaryServiceClient tessary(*channel);

  // Calls that the agent ends: an answer, a failing status, a stream it finishes.
  EXPECT_TRUE(runtime.run(tessary.health_check({})));
  agent.set_health_reply({std::nullopt, ::grpc::Status(::grpc::StatusCode::NOT_FOUND, "gone")});
  EXPECT_FALSE(runtime.run(tessary.health_check({})));
  agent.set_health_reply({TestAgent::health_body("1.0.0-test", true)});
  auto finished = runtime.run(tessary.watch_commands({}));
  ASSERT_TRUE(finished);
  agent.finish(Stream::commands);
  auto items = read_all(*finished);
  ASSERT_TRUE(items) << items.error().debug();

  // A read that the client gives up.
  auto abandoned = runtime.run(tessary.watch_notifications({}));
  ASSERT_TRUE(abandoned);
  ASSERT_TRUE(eventually([&] { return agent.open_streams(Stream::notifications) == 1; }));
  // Same race as above: the 20 ms timer winning cancels the read, which the client must answer
  // with a reset.
  const bool gave_up = runtime.run([&]() -> asio::awaitable<bool> {
    asio::steady_timer give_up(co_await asio::this_coro::executor, 20ms);
    auto winner = co_await (abandoned->message() || give_up.async_wait(asio::use_awaitable));
    co_return winner.index() == 1;
  }());
  ASSERT_TRUE(gave_up);
  // Its reset is queued before this call's request, so it has been written when the answer comes.
  EXPECT_TRUE(runtime.run(tessary.health_check({})));

  // Exactly one reset is expected, for the abandoned stream; any more means a stream the agent
  // ended was reset too.
  EXPECT_EQ(record->resets().size(), 1u) << "streams the agent had ended were reset as well";
}

TEST_F(ChannelTest, ConcurrentCallsShareOneConnection) {
  auto tessary = client();
  // Sixty-four health checks run at once through one client. The agent's count shows that each one
  // reached it over the shared connection.
  constexpr int kCalls = 64;
  std::atomic<int> succeeded = 0;
  std::vector<std::future<void>> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.push_back(asio::co_spawn(
        runtime.executor(),
        [&]() -> asio::awaitable<void> {
          if (co_await tessary.health_check({})) ++succeeded;
        },
        asio::use_future));
  }
  // Every future is awaited before counting, so `succeeded` is final when it is checked.
  for (auto& call : calls) call.get();
  EXPECT_EQ(succeeded, kCalls);
  EXPECT_EQ(agent.health_checks(), static_cast<std::size_t>(kCalls));
}

TEST_F(ChannelTest, AbsentAgentFailsTheConnect) {
  // No socket file exists at this path, so the connect itself fails with an OS error.
  auto channel = connect(folder.file("nobody.sock"));
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().kind, TransportError::Kind::connect);
  EXPECT_EQ(channel.error().source.text(), "No such file or directory (os error 2)");
  EXPECT_EQ(channel.error().to_error().text(), "transport error");
}

TEST_F(ChannelTest, SilentPeerFailsTheConnectInTimeAndIsReleased) {
  corvane::testing::SilentPeer peer(folder.file("silent.sock"));
  // The peer accepts the socket but never answers, so only the 100 ms bound in the options ends
  // the connect.
  auto channel = connect(folder.file("silent.sock"), ChannelOptions{"[::]:50051", 100ms});
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().kind, TransportError::Kind::timed_out);
  EXPECT_EQ(channel.error().source.text(), "the peer did not set up HTTP/2 within 100 ms");
  // The silent peer counts how many times the client closed its socket; exactly one close is
  // expected.
  EXPECT_TRUE(eventually([&] { return peer.closed_by_client() == 1; })) << "the socket was closed";
}

TEST_F(ChannelTest, ReconnectToASilentPeerIsBoundedToo) {
  // The short 50 ms bound also applies to reconnects made later through this channel.
  auto channel = connect(agent.socket_path(), ChannelOptions{"[::]:50051", 50ms});
  ASSERT_TRUE(channel);
  TessaryServiceClient tessary(*channel);
  agent.stop();
  // Let the channel see the loss; this call may fail either way.
  EXPECT_FALSE(runtime.run(tessary.health_check({})));

  // The silent peer takes over the agent's socket path, so the reconnect attempt hangs at setup
  // until the 50 ms bound.
  corvane::testing::SilentPeer peer(agent.socket_path());
  auto health = runtime.run(tessary.health_check({}));
  ASSERT_FALSE(health);
  // A failed reconnect shows up as `unknown`, and the last cause in its chain is the setup
  // timeout.
  EXPECT_EQ(health.error().code(), StatusCode::unknown);
  EXPECT_EQ(health.error().message(), "Service was not ready: transport error");
  ASSERT_TRUE(health.error().source());
  EXPECT_EQ(health.error().source()->causes().back(), "the peer did not set up HTTP/2 within 50 ms");
}

TEST_F(ChannelTest, LostConnectionFailsCallsInFlightAndTheNextCallReconnects) {
  auto tessary = client();
  auto stream = runtime.run(tessary.watch_notifications({}));
  ASSERT_TRUE(stream);
  // An empty item is pushed and read first, which shows the stream is live before the agent stops.
  agent.push(Stream::notifications, std::string());
  ASSERT_TRUE(read_one(*stream));

  agent.stop();
  auto broken = read_one(*stream);
  EXPECT_FALSE(broken) << "the stream in flight fails";

  auto while_down = runtime.run(tessary.health_check({}));
  ASSERT_FALSE(while_down);
  // Depending on when the loss was seen, the call failed on the old
  // connection or at the reconnect.
  if (while_down.error().code() == StatusCode::unknown) {
    EXPECT_EQ(while_down.error().message(), "Service was not ready: transport error");
    ASSERT_TRUE(while_down.error().source().has_value());
    EXPECT_EQ(while_down.error().source()->causes().back(), "No such file or directory (os error 2)");
  }
  // By this call the loss has been seen, so it must go through the reconnect and fail with
  // `unknown`.
  auto still_down = runtime.run(tessary.health_check({}));
  ASSERT_FALSE(still_down);
  EXPECT_EQ(still_down.error().code(), StatusCode::unknown);

  // The agent restarts on the same path, so the next call reconnects without building a new
  // client.
  ASSERT_TRUE(agent.start());
  auto back = runtime.run(tessary.health_check({}));
  EXPECT_TRUE(back) << back.error().debug();
}

}  // namespace
}  // namespace corvane::grpc
