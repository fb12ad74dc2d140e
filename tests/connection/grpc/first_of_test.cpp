#include "connection/grpc/first_of.h"

#include <gtest/gtest.h>

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <system_error>

namespace corvane::link {
namespace {

using namespace std::chrono_literals;

using Never = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

// Ends only when cancelled, after a hop that may put it on another thread.
asio::awaitable<bool> wait_for_cancellation(Never& never) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return co_await never.async_receive(asio::use_awaitable);
}

asio::awaitable<bool> win_at_once() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return true;
}

asio::awaitable<int> races_won_by_the_second(int races) {
  auto executor = co_await asio::this_coro::executor;
  int won = 0;
  for (int i = 0; i < races; ++i) {
    Never never(executor, 0);
    auto raced = co_await first_of(wait_for_cancellation(never), win_at_once());
    if (raced.second && !raced.first) ++won;
  }
  co_return won;
}

// On a pool the winner may end on one thread while the loser is still
// starting its wait on another; its cancellation must still reach it.
TEST(FirstOf, CancelsTheLoserWhicheverThreadTheWinnerEndsOn) {
  constexpr int kRaces = 3000;
  asio::thread_pool pool(4);
  auto won = asio::co_spawn(pool, races_won_by_the_second(kRaces), asio::use_future);
  const bool finished = won.wait_for(30s) == std::future_status::ready;
  if (!finished) pool.stop();
  pool.join();
  ASSERT_TRUE(finished) << "a loser missed its cancellation and the race never ended";
  EXPECT_EQ(won.get(), kRaces);
}

}  // namespace
}  // namespace corvane::link
