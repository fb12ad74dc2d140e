#include "workers/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <barrier>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "workers/blocking_call.h"

namespace corvane::workers {
namespace {

using namespace std::chrono_literals;

// Whether `latch` opens within a generous bound: a task that waits on it
// would otherwise hold its worker for good.
bool opens(std::latch& latch, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!latch.try_wait()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Holds a worker until the promise returned is kept (20 s at most); empty
// when no worker took the task in time.
std::optional<std::promise<void>> hold_a_worker(WorkerPool& pool) {
  std::promise<void> release;
  auto holding = std::make_shared<std::latch>(1);
  asio::post(pool.executor(), [holding, released = release.get_future()] {
    holding->count_down();
    released.wait_for(20s);
  });
  if (!opens(*holding)) return std::nullopt;
  return release;
}

struct Pool : ::testing::Test {
  WorkerPool pool{4, "test-worker", [this](std::exception_ptr) { ++failures; }};
  std::atomic<int> failures{0};
};

TEST_F(Pool, OnAWorkerDispatchRunsAtOnceAndPostRunsLater) {
  std::promise<std::string> order;
  asio::post(pool.executor(), [&] {
    auto seen = std::make_shared<std::string>();
    asio::post(pool.executor(), [&, seen] { order.set_value(*seen + "p"); });
    asio::dispatch(pool.executor(), [seen] { *seen += "d"; });
    *seen += "-";
  });
  auto result = order.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), "d-p");
}

TEST_F(Pool, ContinuationsRunOnTheThreadThatWokeThem) {
  std::promise<std::pair<std::thread::id, std::thread::id>> seen;
  asio::post(pool.executor(), [&] {
    const auto first = std::this_thread::get_id();
    asio::post(pool.executor(), [&, first] {
      auto timer = std::make_shared<asio::steady_timer>(pool.executor(), 1ms);
      timer->async_wait([&, first, timer](std::error_code) {
        seen.set_value({first, std::this_thread::get_id()});
      });
    });
  });
  auto result = seen.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  const auto [first, last] = result.get();
  EXPECT_EQ(first, last);
}

TEST_F(Pool, WorkFromOutsideGoesToAWorkerThatIsIdle) {
  // Each task holds its worker until all have started: only one task per
  // worker lets them all start.
  std::latch all_started(static_cast<std::ptrdiff_t>(pool.size()));
  std::atomic<int> held{0};
  for (std::size_t i = 0; i < pool.size(); ++i) {
    asio::post(pool.executor(), [&] {
      all_started.count_down();
      if (opens(all_started)) ++held;
    });
  }
  ASSERT_TRUE(opens(all_started));
  for (int spin = 0; held.load() < static_cast<int>(pool.size()) && spin < 10000; ++spin)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(held.load(), static_cast<int>(pool.size()));
}

// A quiet pool keeps waking one thread for work from outside (where the I/O
// objects made outside the pool live), not each worker in turn.
TEST_F(Pool, WorkFromOutsideToAQuietPoolWakesOneThread) {
  constexpr int kPosts = 20;
  std::map<std::thread::id, int> runs;
  for (int i = 0; i < kPosts; ++i) {
    std::promise<std::thread::id> ran_on;
    asio::post(pool.executor(), [&] { ran_on.set_value(std::this_thread::get_id()); });
    auto id = ran_on.get_future();
    ASSERT_EQ(id.wait_for(10s), std::future_status::ready);
    ++runs[id.get()];
    // Gives the worker the moment it takes to count itself idle again.
    std::this_thread::sleep_for(1ms);
  }
  int most = 0;
  for (const auto& [id, count] : runs) most = std::max(most, count);
  // A worker caught between its task's end and its idle mark may send a few
  // elsewhere; taking turns would give each of the four a quarter.
  EXPECT_GE(most, kPosts * 3 / 4);
}

// Two threads post at one moment, round after round: each task holds its
// worker until the other has started, which only two workers allow. Eight
// workers, so that the last round's two, still ending, leave many idle.
TEST(WorkerPoolRace, PostsFromOutsideAtOneMomentEachClaimAnIdleWorkerOfTheirOwn) {
  constexpr int kRounds = 500;
  WorkerPool pool(8, "", [](std::exception_ptr) {});
  struct Round {
    std::latch started{2};
    std::latch ended{2};
  };
  std::vector<std::shared_ptr<Round>> rounds;
  for (int i = 0; i < kRounds; ++i) rounds.push_back(std::make_shared<Round>());
  std::atomic<int> alone{0};
  std::barrier at_once(2);
  auto post_each_round = [&] {
    for (const auto& round : rounds) {
      at_once.arrive_and_wait();
      asio::post(pool.executor(), [round, &alone] {
        round->started.count_down();
        if (!opens(round->started, 5s)) ++alone;
        round->ended.count_down();
      });
      opens(round->ended);
    }
  };
  std::thread other(post_each_round);
  post_each_round();
  other.join();
  EXPECT_EQ(alone.load(), 0) << "rounds whose two posts landed on one worker";
}

// A task hands work over to its own worker, which has none waiting, and then
// blocks until that work has run: it runs elsewhere meanwhile.
TEST(WorkerPoolBlocked, WorkHandedOverJustBeforeABlockingCallRunsDuringIt) {
  WorkerPool pool(2, "", [](std::exception_ptr) {});
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::promise<bool> ran_during;
    asio::post(pool.executor(), [&] {
      auto handed = std::make_shared<std::latch>(1);
      asio::post(pool.executor(), [handed] { handed->count_down(); });
      const BlockingCall blocking;
      ran_during.set_value(opens(*handed, 5s));
    });
    auto result = ran_during.get_future();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    ASSERT_TRUE(result.get());
  }
}

TEST_F(Pool, WorkHandedOverByABusyWorkerGoesToAnIdleOne) {
  std::latch both(2);
  std::promise<bool> met;
  asio::post(pool.executor(), [&] {
    // The first stays here and waits its turn; the second finds this worker
    // with work waiting and goes elsewhere, so the two can meet.
    asio::post(pool.executor(), [&] {
      both.count_down();
      met.set_value(opens(both));
    });
    asio::post(pool.executor(), [&] { both.count_down(); });
  });
  auto result = met.get_future();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

// A worker blocks (as product code does in a blocking call) beside one that
// is free: no task waits behind the blocked one while the other can run it.
TEST(WorkerPoolBlocked, WorkDoesNotWaitBehindABlockedWorker) {
  WorkerPool pool(2, "", [](std::exception_ptr) {});
  auto blocked = hold_a_worker(pool);
  ASSERT_TRUE(blocked);

  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("from outside, one after another: " + std::to_string(i));
    std::latch ran(1);
    asio::post(pool.executor(), [&] { ran.count_down(); });
    ASSERT_TRUE(opens(ran));
  }
  {
    SCOPED_TRACE("handed over by a worker with work waiting and more of its own to do");
    std::latch ran(3);
    asio::post(pool.executor(), [&] {
      for (int i = 0; i < 3; ++i) asio::post(pool.executor(), [&] { ran.count_down(); });
      std::this_thread::sleep_for(20ms);
    });
    ASSERT_TRUE(opens(ran));
  }
  {
    SCOPED_TRACE("from outside while the free worker is busy for a moment");
    auto busy = hold_a_worker(pool);
    ASSERT_TRUE(busy);
    std::latch ran(4);
    for (int i = 0; i < 4; ++i) asio::post(pool.executor(), [&] { ran.count_down(); });
    busy->set_value();
    ASSERT_TRUE(opens(ran));
  }
  blocked->set_value();
}

TEST_F(Pool, AThrowingTaskIsReportedAndItsWorkerGoesOn) {
  // Every worker gets a throwing task; then all of them still run at once.
  const auto workers = static_cast<std::ptrdiff_t>(pool.size());
  for (std::ptrdiff_t i = 0; i < workers; ++i)
    asio::post(pool.executor(), [] { throw std::runtime_error("task failed"); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (failures.load() < workers && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(failures.load(), workers);
  std::latch all_running(workers);
  for (std::ptrdiff_t i = 0; i < workers; ++i) {
    asio::post(pool.executor(), [&] {
      all_running.count_down();
      opens(all_running);
    });
  }
  EXPECT_TRUE(opens(all_running));
}

TEST(WorkerPoolEnd, TasksLeftWaitingMayHoldTimersOfOtherWorkers) {
  // From outside, the first task goes to one worker and the second to the
  // next: a wait left in the second worker's loop holds the first's timer.
  auto pool = std::make_unique<WorkerPool>(2, "", [](std::exception_ptr) {});
  auto first_timer = std::make_shared<std::shared_ptr<asio::steady_timer>>();
  std::latch made(1);
  asio::post(pool->executor(), [&] {
    *first_timer = std::make_shared<asio::steady_timer>(pool->executor(), 1h);
    made.count_down();
  });
  ASSERT_TRUE(opens(made));
  std::latch waiting(1);
  asio::post(pool->executor(), [&, held = *first_timer] {
    auto own = std::make_shared<asio::steady_timer>(pool->executor(), 1h);
    own->async_wait([own, held](std::error_code) {});
    waiting.count_down();
  });
  ASSERT_TRUE(opens(waiting));
  first_timer.reset();
  pool.reset();  // the sanitizer build sees any use of a loop already gone
}

}  // namespace
}  // namespace corvane::workers
