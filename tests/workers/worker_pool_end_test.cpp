#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "connection/sync/async_mutex.h"
#include "workers/worker_pool.h"

namespace corvane::workers {
namespace {

using namespace std::chrono_literals;

asio::awaitable<void> sleep_long() {
  asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
  co_await timer.async_wait(asio::use_awaitable);
}

// Takes the shared mutex (or queues for it) and holds it across a long wait.
// Each frame holds a copy of `reached` from its start to its end, run or dropped.
asio::awaitable<void> hold_lock(std::shared_ptr<sync::AsyncMutex> mutex,
                                std::shared_ptr<std::atomic<int>> reached) {
  ++*reached;
  auto guard = co_await mutex->lock();
  co_await sleep_long();
}

asio::awaitable<void> wait_long(std::shared_ptr<std::atomic<int>> reached) {
  ++*reached;
  co_await sleep_long();
}

// A pool may go while its coroutines are suspended: one holding a mutex on a
// long timer, others queued for that mutex, others on timers of their own.
// Dropping a frame hands work over (its guard passes the lock to the next
// waiter), which must find the pool still whole; in the end every frame is
// gone and the mutex is free. The pool goes at every stage of their start.
TEST(WorkerPoolEnd, CoroutinesSuspendedOnAMutexAndOnTimersEndWithThePool) {
  constexpr int kRounds = 150;
  constexpr int kLockers = 4;
  constexpr int kSleepers = 4;
  std::mt19937 random(20261217);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    auto mutex = std::make_shared<sync::AsyncMutex>();
    auto reached = std::make_shared<std::atomic<int>>(0);
    auto pool = std::make_unique<WorkerPool>(1 + round % 3, "", [](std::exception_ptr) {});
    const auto report = [](const std::exception_ptr&) {};
    for (int i = 0; i < kLockers; ++i) {
      auto task = hold_lock(mutex, reached);
      asio::co_spawn(pool->executor(), std::move(task), report);
    }
    for (int i = 0; i < kSleepers; ++i) {
      auto task = wait_long(reached);
      asio::co_spawn(pool->executor(), std::move(task), report);
    }
    // From "not started yet" to "all suspended", with moments between.
    const int wanted = static_cast<int>(random() % (kLockers + kSleepers + 1));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reached->load() < wanted && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (wanted == kLockers + kSleepers) std::this_thread::sleep_for(1ms);
    pool.reset();
    EXPECT_EQ(reached.use_count(), 1) << "frames left";
    EXPECT_TRUE(mutex->try_lock().has_value());
    if (::testing::Test::HasFailure()) break;
  }
}

// Work that hops from worker to worker, posted from outside by two threads at
// once, while one worker blocks for a moment and others take over its work.
struct Hop {
  WorkerPool::Executor executor;
  std::shared_ptr<std::atomic<int>> ran;
  int left;
  void operator()() const {
    ++*ran;
    if (left > 0) asio::post(executor, Hop{executor, ran, left - 1});
  }
};

// Run to the end, every hop runs once; ended at any moment, every hop left is
// dropped with the pool (each holds a copy of `ran`).
TEST(WorkerPoolEnd, WorkAroundABlockedWorkerRunsOnceOrEndsWithThePool) {
  constexpr int kRounds = 200;
  constexpr int kChains = 16;
  constexpr int kHops = 20;
  std::mt19937 random(31);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const bool run_to_the_end = round % 2 == 0;
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto pool = std::make_unique<WorkerPool>(2 + round % 3, "", [](std::exception_ptr) {});
    const auto block_for = std::chrono::microseconds(random() % 2000);
    asio::post(pool->executor(), [block_for] { std::this_thread::sleep_for(block_for); });
    const auto post_chains = [&] {
      for (int i = 0; i < kChains / 2; ++i)
        asio::post(pool->executor(), Hop{pool->executor(), ran, kHops - 1});
    };
    std::thread first(post_chains);
    std::thread second(post_chains);
    first.join();
    second.join();
    if (run_to_the_end) {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (ran->load() < kChains * kHops && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100us);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
    }
    pool.reset();
    if (run_to_the_end) {
      EXPECT_EQ(ran->load(), kChains * kHops);
    } else {
      EXPECT_LE(ran->load(), kChains * kHops);
    }
    EXPECT_EQ(ran.use_count(), 1) << "work left";
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace corvane::workers
