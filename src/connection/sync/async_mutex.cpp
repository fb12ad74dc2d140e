#include "connection/sync/async_mutex.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <system_error>

namespace corvane::sync {

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  // A free lock is taken at once, without a round through the executor.
  if (auto taken = try_lock()) co_return std::move(*taken);
  co_await async_acquire(asio::use_awaitable);
  co_return Guard(this);
}

asio::awaitable<std::optional<AsyncMutex::Guard>> AsyncMutex::lock_until(
    std::chrono::steady_clock::time_point deadline) {
  if (auto taken = try_lock()) co_return std::move(*taken);
  if (deadline == std::chrono::steady_clock::time_point::max()) co_return co_await lock();
  if (deadline <= std::chrono::steady_clock::now()) co_return std::nullopt;
  const auto token = asio::experimental::as_tuple(asio::use_awaitable);
  auto [ec] = co_await asio::async_initiate<decltype(token), void(std::error_code)>(
      [this, deadline](auto handler) { enqueue(std::move(handler), deadline); }, token);
  if (ec == asio::error::timed_out) co_return std::nullopt;
  if (ec) throw std::system_error(ec);
  co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard guard(state_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

void AsyncMutex::unlock() {
  for (;;) {
    std::shared_ptr<Waiter> next;
    {
      std::lock_guard guard(state_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
      // Ownership passes straight to the next waiter; the lock never looks free.
      next->queued = false;
    }
    // A waiter that gave up at its deadline passes it on.
    if (next->complete(this, {})) return;
  }
}

void AsyncMutex::cancel(const std::shared_ptr<Waiter>& waiter) {
  {
    std::lock_guard guard(state_);
    if (!waiter->queued) return;
    waiter->queued = false;
    waiters_.remove(waiter);
  }
  waiter->complete(this, asio::error::operation_aborted);
}

}  // namespace corvane::sync
