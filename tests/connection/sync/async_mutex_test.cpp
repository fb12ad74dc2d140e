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
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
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
