#include "connection/sync/async_mutex.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::sync {
namespace {

using namespace std::chrono_literals;

// io_contexts that a test first polls by hand (to fix the order in which
// coroutines reach the mutex) and then runs on threads of their own.
class Contexts {
 public:
  explicit Contexts(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      contexts_.push_back(std::make_unique<asio::io_context>());
      guards_.emplace_back(contexts_.back()->get_executor());
    }
  }
  ~Contexts() {
    guards_.clear();
    for (auto& thread : threads_) thread.join();
  }
  asio::io_context& operator[](std::size_t i) { return *contexts_[i]; }
  void run_on_threads() {
    for (auto& context : contexts_) threads_.emplace_back([&context] { context->run(); });
  }

 private:
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
};

TEST(AsyncMutex, ServesWaitersOnOtherExecutorsInArrivalOrder) {
  constexpr std::size_t kWaiters = 6;
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);

  Contexts contexts(kWaiters);
  std::mutex order_mutex;
  std::vector<std::size_t> order;
  std::vector<std::future<void>> done;
  for (std::size_t i = 0; i < kWaiters; ++i) {
    done.push_back(asio::co_spawn(
        contexts[i],
        [&, i]() -> asio::awaitable<void> {
          auto guard = co_await mutex.lock();
          std::lock_guard lock(order_mutex);
          order.push_back(i);
        },
        asio::use_future));
    contexts[i].poll();  // runs waiter i up to its wait for the lock
  }
  contexts.run_on_threads();
  // Released on this thread, which runs none of the waiters' executors.
  held->release();
  for (auto& waiter : done) ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

TEST(AsyncMutex, GuardReleasedOnAnotherThreadWakesTheNextWaiter) {
  AsyncMutex mutex;
  Contexts contexts(1);
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  auto waiter = asio::co_spawn(
      contexts[0], [&]() -> asio::awaitable<bool> { co_return (co_await mutex.lock()).owns_lock(); },
      asio::use_future);
  contexts.run_on_threads();
  std::thread([guard = std::move(*held)]() mutable { guard.release(); }).join();
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(mutex.try_lock()) << "the waiter's guard released the lock when it ended";
}

TEST(AsyncMutex, CancelledWaiterLeavesTheQueueAndNeverHoldsTheLock) {
  using namespace asio::experimental::awaitable_operators;
  AsyncMutex mutex;
  asio::io_context context;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);

  bool cancelled_got_lock = true;
  bool first_done = false;
  bool second_got_lock = false;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(context, 1ms);
        auto winner = co_await (mutex.lock() || timer.async_wait(asio::use_awaitable));
        cancelled_got_lock = winner.index() == 0;
        first_done = true;
      },
      asio::detached);
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        second_got_lock = true;
      },
      asio::detached);
  // The timer wins and cancels the first wait, however long the timer takes to fire.
  while (!first_done && context.run_one() > 0) {
  }
  ASSERT_TRUE(first_done);
  context.restart();
  held->release();
  context.run();
  EXPECT_FALSE(cancelled_got_lock);
  EXPECT_TRUE(second_got_lock);
  EXPECT_TRUE(mutex.try_lock()) << "nobody holds the lock afterwards";
}

// A waiter's executor goes (its loop ended) after the lock was handed to it
// but before its completion ran: the lock passes on to the next waiter.
TEST(AsyncMutex, ALockHandedToACompletionThatIsDroppedPassesOn) {
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  asio::io_context kept;
  bool next_got_lock = false;
  {
    asio::io_context gone;
    asio::co_spawn(
        gone, [&]() -> asio::awaitable<void> { auto guard = co_await mutex.lock(); }, asio::detached);
    gone.poll();
    asio::co_spawn(
        kept,
        [&]() -> asio::awaitable<void> {
          auto guard = co_await mutex.lock();
          next_got_lock = true;
        },
        asio::detached);
    kept.poll();
    held->release();  // to the first waiter, whose loop never runs again
  }
  kept.poll();
  EXPECT_TRUE(next_got_lock);
  EXPECT_TRUE(mutex.try_lock()) << "nobody holds the lock afterwards";
}

TEST(AsyncMutex, WaitWithADeadlineGetsTheLockOnlyBeforeIt) {
  struct Case {
    std::string_view name;
    bool held;                           // by another when the wait starts
    std::chrono::milliseconds deadline;  // from the start of the wait
    bool released_before_deadline;
    bool got_lock;
  };
  const Case cases[] = {
      {"free: taken at once", false, 0ms, false, true},
      {"released in time", true, 10s, true, true},
      {"held past the deadline", true, 20ms, false, false},
      {"deadline passed already", true, -1ms, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsyncMutex mutex;
    auto held = c.held ? mutex.try_lock() : std::nullopt;
    asio::io_context context;
    std::optional<bool> got_lock;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          got_lock = (co_await mutex.lock_until(std::chrono::steady_clock::now() + c.deadline)).has_value();
        },
        asio::detached);
    context.poll();
    if (c.released_before_deadline) held.reset();
    while (!got_lock && context.run_one_for(5s) > 0) {
    }
    ASSERT_TRUE(got_lock.has_value());
    EXPECT_EQ(*got_lock, c.got_lock);
    // A waiter that gave up is passed over: the next one gets the lock.
    bool next_got_lock = false;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          auto guard = co_await mutex.lock();
          next_got_lock = true;
        },
        asio::detached);
    context.poll();
    held.reset();
    context.restart();
    context.run_for(5s);
    EXPECT_TRUE(next_got_lock);
    EXPECT_TRUE(mutex.try_lock()) << "nobody holds the lock afterwards";
  }
}

// Holders release on their own threads right around the deadlines of waiters
// on others: each wait ends once, with the lock or without, and never two
// hold it at once.
TEST(AsyncMutex, DeadlinesRacingHandOversNeverLoseOrShareTheLock) {
  constexpr int kRounds = 300;
  constexpr std::size_t kWaiters = 4;
  AsyncMutex mutex;
  Contexts contexts(kWaiters);
  contexts.run_on_threads();
  std::atomic<int> holders = 0;
  std::atomic<bool> shared = false;
  for (int round = 0; round < kRounds; ++round) {
    auto held = mutex.try_lock();
    ASSERT_TRUE(held);
    std::vector<std::future<bool>> waits;
    for (std::size_t i = 0; i < kWaiters; ++i) {
      const auto spread = std::chrono::microseconds(50 * (round % 8) + 10 * static_cast<int>(i));
      const auto deadline = std::chrono::steady_clock::now() + spread;
      waits.push_back(asio::co_spawn(
          contexts[i],
          [&, deadline]() -> asio::awaitable<bool> {
            auto guard = co_await mutex.lock_until(deadline);
            if (!guard) co_return false;
            if (++holders > 1) shared = true;
            --holders;
            co_return true;
          },
          asio::use_future));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 7)));
    held.reset();
    for (auto& wait : waits) ASSERT_EQ(wait.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(mutex.try_lock()) << "every waiter is done, so the lock is free again; round " << round;
  }
  EXPECT_FALSE(shared.load());
}

// The loop of a waiter with a deadline ends at any moment: before, during or
// after the hand-over. The lock is never kept by the waiter that is gone.
TEST(AsyncMutex, WaitWithADeadlineEndedWithItsLoopAtAnyMomentKeepsNothing) {
  for (int round = 0; round < 200; ++round) {
    AsyncMutex mutex;
    auto held = mutex.try_lock();
    ASSERT_TRUE(held);
    {
      asio::io_context gone;
      asio::co_spawn(
          gone,
          [&]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock_until(std::chrono::steady_clock::now() +
                                                   std::chrono::microseconds(round * 5));
          },
          asio::detached);
      gone.poll();
      std::thread releaser([&] { held.reset(); });
      gone.run_for(std::chrono::microseconds(round * 7 % 300));
      releaser.join();
    }
    EXPECT_TRUE(mutex.try_lock()) << "round " << round;
  }
}

TEST(AsyncMutex, TryLockFailsWhileHeld) {
  AsyncMutex mutex;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(mutex.try_lock());
  first->release();
  EXPECT_TRUE(mutex.try_lock());
}

}  // namespace
}  // namespace corvane::sync
