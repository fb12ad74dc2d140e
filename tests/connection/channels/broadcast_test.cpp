/*
 * Exercises the broadcast channel from make_broadcast, where a sender passes each value to every
 * subscribed receiver through a bounded buffer. The tests cover the non-waiting try_receive
 * outcomes: a value, a lag, empty and closed. They also check the receiver count that send
 * reports, and that send fails once no receiver is left. The awaitable receive is tested twice:
 * woken by a send from another thread, and woken as closed when the last sender goes away. The
 * final test builds detail::BroadcastState directly, so it can check that receive waits abandoned
 * through cancellation leave nothing in its waiting list.
 */
#include "connection/channels/broadcast.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <string>
#include <thread>

namespace corvane::channels {
namespace {

// Turns each TryReceived alternative into short text so a case table can list expected outcomes as
// strings; anything that is not a value, a lag or empty is taken to be closed.
std::string describe(const TryReceived<int>& outcome) {
  if (auto* value = std::get_if<int>(&outcome)) return "value " + std::to_string(*value);
  if (auto* lagged = std::get_if<Lagged>(&outcome)) return "lagged " + std::to_string(lagged->skipped);
  if (std::holds_alternative<Empty>(outcome)) return "empty";
  return "closed";
}

TEST(Broadcast, NonWaitingReceiveOutcomes) {
  struct Case {
    const char* name;
    std::size_t capacity;
    std::vector<int> sent;
    bool drop_sender;
    std::vector<std::string> expected;
  };
  // Lagged counts values overwritten before this receiver read them. With capacity 1 and sends 1
  // and 2, the 1 is lost, so the receiver first sees lagged 1 and then 2. With capacity 2 and four
  // sends, 1 and 2 are lost.
  const Case cases[] = {
      {"nothing sent", 1, {}, false, {"empty", "empty"}},
      {"one value", 1, {7}, false, {"value 7", "empty"}},
      {"fell behind by one, then sees the latest", 1, {1, 2}, false, {"lagged 1", "value 2", "empty"}},
      {"fell behind by two with room for two", 2, {1, 2, 3, 4}, false,
       {"lagged 2", "value 3", "value 4", "empty"}},
      {"senders gone after a value", 1, {5}, true, {"value 5", "closed"}},
      {"senders gone, nothing sent", 1, {}, true, {"closed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = make_broadcast<int>(c.capacity);
    // The sender sits in an optional so a case can destroy it mid-test; with the only sender gone,
    // buffered values still drain first and then try_receive reports closed.
    std::optional<BroadcastSender<int>> sender(std::move(channel.sender));
    for (int value : c.sent) ASSERT_TRUE(sender->send(value).ok());
    if (c.drop_sender) sender.reset();
    for (const auto& expected : c.expected) EXPECT_EQ(describe(channel.receiver.try_receive()), expected);
  }
}

TEST(Broadcast, SendNeedsAReceiverAndNewReceiversSeeOnlyLaterValues) {
  auto channel = make_broadcast<int>(1);
  auto late = channel.sender.subscribe();
  // send yields how many receivers the value reached: the original receiver plus late makes 2.
  ASSERT_EQ(channel.sender.send(1).value(), 2u);
  // A receiver subscribed after a send starts past that value, so it reads empty while late still
  // reads 1.
  auto later = channel.sender.subscribe();
  EXPECT_EQ(describe(later.try_receive()), "empty");
  EXPECT_EQ(describe(late.try_receive()), "value 1");

  auto lonely = make_broadcast<int>(1);
  { auto gone = std::move(lonely.receiver); }
  auto sent = lonely.sender.send(1);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text(), "channel closed");
}

TEST(Broadcast, WaitingReceiverWakesWhenAnotherThreadSends) {
  asio::io_context context;
  // The work guard keeps run from returning on the runner thread before anything is queued;
  // resetting it before join lets run finish so join does not hang.
  auto work = asio::make_work_guard(context);
  std::thread runner([&] { context.run(); });

  auto channel = make_broadcast<int>(1);
  // The receive runs on the runner thread and its outcome comes back through a future; the sleep
  // below only makes it likely the coroutine is parked before the send, it does not force that
  // order.
  auto received = asio::co_spawn(context, channel.receiver.receive(), asio::use_future);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it park
  ASSERT_TRUE(channel.sender.send(42).ok());
  auto outcome = received.get();
  ASSERT_TRUE(std::holds_alternative<int>(outcome));
  EXPECT_EQ(std::get<int>(outcome), 42);

  work.reset();
  runner.join();
}

TEST(Broadcast, WaitingReceiverSeesClosedWhenTheLastSenderGoes) {
  asio::io_context context;
  auto channel = make_broadcast<int>(1);
  std::optional<BroadcastSender<int>> sender(std::move(channel.sender));
  auto received = asio::co_spawn(context, channel.receiver.receive(), asio::use_future);
  context.run_one();  // parks the receiver
  // Destroying the last sender must wake the parked receiver with Closed; run then drains the
  // remaining handlers so the future is ready.
  sender.reset();
  context.run();
  EXPECT_TRUE(std::holds_alternative<Closed>(received.get()));
}

// A stream handler races every item against its stop receiver for weeks: the
// waits it abandons must not pile up, and the receiver must stay usable.
TEST(Broadcast, CancelledWaitsLeaveNoWaiterBehind) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context context;
  // Built directly rather than through make_broadcast, so the test keeps a handle on the shared
  // state and can inspect its waiting list afterwards.
  auto state = std::make_shared<detail::BroadcastState<int>>(1);
  BroadcastSender<int> sender(state);
  auto receiver = sender.subscribe();
  auto raced = asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 100; ++i) {
          asio::steady_timer timer(context, std::chrono::microseconds(1));
          // Nothing is sent inside the loop, so the timer wins each race and the || operator
          // cancels the pending receive; each cancelled receive must remove its own waiter.
          co_await (receiver.receive() || timer.async_wait(asio::use_awaitable));
        }
      },
      asio::use_future);
  context.run();
  raced.get();
  // After 100 cancelled waits the waiting list must be empty; the send and try_receive that follow
  // show the receiver still works.
  EXPECT_TRUE(state->waiting.empty());

  ASSERT_TRUE(sender.send(3).ok());
  EXPECT_EQ(describe(receiver.try_receive()), "value 3");
}

}  // namespace
}  // namespace corvane::channels
