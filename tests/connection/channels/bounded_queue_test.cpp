/*
 * Tests the bounded queue that connects senders to a receiver. A queue holds a count limit and
 * optionally a byte budget measured by a size function. A send waits while either limit would be
 * passed, and the queue delivers in send order. A receive drains what is left and then reports the
 * channel closed once every sender is gone, while a send fails once every receiver is gone.
 * replace() hands out a new sender and makes the old one fail every send, including one already
 * waiting for room, so nothing old lands behind new items.
 */
#include "connection/channels/bounded_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::channels {
namespace {

TEST(BoundedQueue, HoldsCapacityItemsInOrderAndTheNextSendWaitsForRoom) {
  constexpr int kCapacity = 1000;
  asio::io_context context;
  auto queue = make_bounded_queue<int>(kCapacity);

  auto fill = asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        // Exactly kCapacity sends fill the queue, and each must succeed without waiting.
        for (int i = 0; i < kCapacity; ++i) EXPECT_TRUE((co_await queue.sender.send(i)).ok());
      },
      asio::use_future);
  context.run();
  fill.get();
  // run() has returned because the context ran out of work, so restart() is needed before it can
  // run again.
  context.restart();

  auto overflow = asio::co_spawn(context, queue.sender.send(kCapacity), asio::use_future);
  context.poll();  // the send parks: the queue is full
  // A zero wait only peeks at the future: timeout means send number 1001 is still parked.
  EXPECT_EQ(overflow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  context.restart();

  auto drain = asio::co_spawn(
      context,
      [&]() -> asio::awaitable<std::vector<int>> {
        std::vector<int> seen;
        // Taking kCapacity + 1 items can only finish if the parked send completes during this same
        // run.
        for (int i = 0; i <= kCapacity; ++i) seen.push_back((co_await queue.receiver.receive()).value());
        co_return seen;
      },
      asio::use_future);
  context.run();
  EXPECT_TRUE(overflow.get().ok());
  const auto seen = drain.get();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kCapacity + 1));
  for (int i = 0; i <= kCapacity; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

// Describes a receive as its value or its error text.
asio::awaitable<std::string> receive_text(QueueReceiver<int>& receiver) {
  auto received = co_await receiver.receive();
  co_return received.ok() ? std::to_string(*received) : received.error().text();
}

TEST(BoundedQueue, DeliversWhatIsLeftThenReportsClosedOnceTheSendersAreGone) {
  asio::io_context context;
  auto queue = make_bounded_queue<int>(4);
  // Moving the only sender into an optional lets reset() destroy it while an item is still queued.
  std::optional<QueueSender<int>> sender(std::move(queue.sender));
  auto sent = asio::co_spawn(context, sender->send(1), asio::use_future);
  context.run();
  ASSERT_TRUE(sent.get().ok());
  sender.reset();

  auto first = asio::co_spawn(context, receive_text(queue.receiver), asio::use_future);
  context.restart();
  context.run();
  // The queued item is still delivered after the senders are gone.
  EXPECT_EQ(first.get(), "1");
  auto second = asio::co_spawn(context, receive_text(queue.receiver), asio::use_future);
  context.restart();
  context.run();
  // The queue is now empty and has no senders, so the receive reports it closed instead of
  // waiting.
  EXPECT_EQ(second.get(), "receiving from an empty and closed channel");
}

TEST(BoundedQueue, SendFailsOnceEveryReceiverIsGone) {
  asio::io_context context;
  auto queue = make_bounded_queue<int>(4);
  { auto gone = std::move(queue.receiver); }
  auto sent = asio::co_spawn(context, queue.sender.send(1), asio::use_future);
  context.run();
  EXPECT_FALSE(sent.get().ok());
}

// Size function handed to the queue, so an item's cost against the budget is its string length.
std::size_t length_of(const std::string& item) {
  return item.size();
}

// completed rises only after the send has finished, so it counts the sends that are no longer
// waiting.
asio::awaitable<void> send_and_count(QueueSender<std::string>& sender, std::string item,
                                     std::size_t& completed) {
  EXPECT_TRUE((co_await sender.send(std::move(item))).ok());
  ++completed;
}

struct ByteBudgetCase {
  std::string_view name;
  std::vector<std::size_t> lengths;  // of the items sent, in order
  std::size_t taken_at_once;         // before any receive
};

// These run against limits of 4 items and 100 bytes. 40+60 = 100 fits, so 2 are taken. 40+40+40 =
// 120 passes the budget, so the third waits and 2 are taken. 250 enters the empty queue alone and
// the 1 then waits, so 1 is taken. Five items of length 0 cost nothing, but the count of 4 stops
// the fifth.
const ByteBudgetCase kByteBudgetCases[] = {
    {"items within the budget all go in", {40, 60}, 2},
    {"an item that would pass the budget waits", {40, 40, 40}, 2},
    {"an item larger than the budget goes alone into an empty queue", {250, 1}, 1},
    {"the count still holds for items of no size", {0, 0, 0, 0, 0}, 4},
};

TEST(BoundedQueue, ByteBudgetHoldsSendersBesideTheCountAndEveryItemArrivesInOrder) {
  for (const auto& c : kByteBudgetCases) {
    SCOPED_TRACE(c.name);
    asio::io_context context;
    auto queue = make_bounded_queue<std::string>(QueueLimits{4, 100}, &length_of);
    std::vector<std::string> items;
    // Each item is filled with its own letter, so an out-of-order delivery would show up in the
    // comparison.
    for (std::size_t i = 0; i < c.lengths.size(); ++i)
      items.push_back(std::string(c.lengths[i], char('a' + i)));
    // Each send in a task of its own, in order, each as far as it goes.
    std::size_t completed = 0;
    for (const auto& item : items) {
      asio::co_spawn(context, send_and_count(queue.sender, item, completed), asio::detached);
      context.restart();
      // poll() runs this send as far as it can go before the next one is spawned, so the sends are
      // tried in order.
      context.poll();
    }
    EXPECT_EQ(completed, c.taken_at_once);

    auto drain = asio::co_spawn(
        context,
        [&]() -> asio::awaitable<std::vector<std::string>> {
          std::vector<std::string> seen;
          for (std::size_t i = 0; i < items.size(); ++i)
            seen.push_back((co_await queue.receiver.receive()).value());
          co_return seen;
        },
        asio::use_future);
    context.restart();
    // Draining frees room, so every waiting send completes during this run, in the order the sends
    // were made.
    context.run();
    EXPECT_EQ(drain.get(), items);
    EXPECT_EQ(completed, items.size());
  }
}

// The byte budget lets a small item of the replacement in while the old
// sender's large one waits; that one must be dropped, not queued after it.
TEST(BoundedQueue, ReplacedSenderQueuesNothingAfterItsReplacement) {
  asio::io_context context;
  auto queue = make_bounded_queue<std::string>(QueueLimits{4, 100}, &length_of);
  std::size_t completed = 0;
  // The first 80-byte item uses 80 of the 100 bytes. The second would make 160, so it waits.
  asio::co_spawn(context, send_and_count(queue.sender, std::string(80, 'a'), completed), asio::detached);
  auto stale = asio::co_spawn(context, queue.sender.send(std::string(80, 'b')), asio::use_future);
  context.poll();
  ASSERT_EQ(completed, 1u);
  ASSERT_EQ(stale.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the old item waits for room";

  // The 3-byte "new" item fits beside the 80 already queued, which is how a new item can get in
  // ahead of the old waiting one.
  auto replacement = queue.sender.replace();
  asio::co_spawn(context, send_and_count(replacement, "new", completed), asio::detached);
  context.restart();
  context.poll();
  ASSERT_EQ(stale.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the waiting send ended";
  EXPECT_EQ(stale.get().error().text(), kQueueSenderReplaced);
  EXPECT_TRUE(queue.sender.replaced());
  EXPECT_FALSE(replacement.replaced());
  auto late = asio::co_spawn(context, queue.sender.send("c"), asio::use_future);
  context.restart();
  context.run();
  EXPECT_EQ(late.get().error().text(), kQueueSenderReplaced) << "even with room, an old sender sends nothing";

  auto drain = asio::co_spawn(
      context,
      [&]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> seen;
        for (int i = 0; i < 2; ++i) seen.push_back((co_await queue.receiver.receive()).value());
        co_return seen;
      },
      asio::use_future);
  context.restart();
  context.run();
  // Only the first old item and the new one ever reach the receiver.
  EXPECT_EQ(drain.get(), (std::vector<std::string>{std::string(80, 'a'), "new"}));
  EXPECT_EQ(completed, 2u);
}

// Old senders on one thread race a replacement made on another, at a moment
// that moves each round, while a third thread receives: once an item of the
// replacement has arrived, no item of an old sender follows it.
TEST(BoundedQueue, ReplacementRacingOldSendersOnOtherThreadsLetsNoOldItemFollowANewOne) {
  constexpr int kRounds = 200;
  constexpr int kNewItems = 3;
  // Old senders stop here at the latest, so a fault fails the test instead
  // of leaving them sending for ever.
  constexpr int kOldItemsBound = 2000;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Small, so old senders are often waiting for room when replaced.
    auto queue = make_bounded_queue<int>(2);
    std::atomic<int> old_senders_done{0};
    // Old items count up from 0; new ones are negative.
    auto send_old = [&](int first) -> asio::awaitable<void> {
      // Each old coroutine sends from its own copy of the original sender, with one taking even
      // items and the other odd items. It stops at its first failed send or at the bound.
      auto sender = queue.sender;
      for (int item = first; item < kOldItemsBound; item += 2)
        if (!(co_await sender.send(item)).ok()) break;
      old_senders_done.fetch_add(1);
    };
    std::atomic<int> received_count{0};
    std::vector<int> received;
    // Records every item in arrival order until the given number of negative, new items has been
    // seen.
    auto receive = [&](int new_items_to_see) -> asio::awaitable<void> {
      for (int new_items = 0; new_items < new_items_to_see;) {
        const int item = (co_await queue.receiver.receive()).value();
        received.push_back(item);
        if (item < 0) ++new_items;
        received_count.fetch_add(1);
      }
    };
    asio::io_context old_side;
    asio::io_context receiving;
    asio::co_spawn(old_side, send_old(0), asio::detached);
    asio::co_spawn(old_side, send_old(1), asio::detached);
    asio::co_spawn(receiving, receive(kNewItems), asio::detached);
    std::thread old_thread([&] { old_side.run(); });
    std::thread receiving_thread([&] { receiving.run(); });

    while (received_count.load() < round % 17) std::this_thread::yield();
    // The spin just before this waits for round % 17 receipts, so the replacement happens at a
    // different point in the old stream each round, from 0 to 16 items in.
    asio::io_context new_side;
    auto replacement = queue.sender.replace();
    asio::co_spawn(
        new_side,
        [&]() -> asio::awaitable<void> {
          for (int item = -1; item >= -kNewItems; --item) EXPECT_TRUE((co_await replacement.send(item)).ok());
        },
        asio::detached);
    // run() returns once all three new items have been sent.
    new_side.run();
    // That thread ends after the receiver has seen all three new items.
    receiving_thread.join();
    // Whatever old senders still get through comes after the new items.
    asio::co_spawn(receiving, receive(1), asio::detached);
    receiving.restart();
    while (old_senders_done.load() < 2) receiving.run_for(std::chrono::milliseconds(10));
    // Both old senders are done, so their thread's context has nothing left to run.
    old_thread.join();
    // Picks up anything delivered to the extra receive after the last run_for.
    receiving.poll();

    const auto first_new = std::find_if(received.begin(), received.end(), [](int item) { return item < 0; });
    // Everything from the first negative item on must be exactly -1, -2, -3.
    EXPECT_EQ(std::vector<int>(first_new, received.end()), (std::vector<int>{-1, -2, -3}))
        << "an old item followed a new one";
  }
}

}  // namespace
}  // namespace corvane::channels
