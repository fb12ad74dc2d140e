#include "connection/sync/async_mutex.h"

#include <asio/use_awaitable.hpp>

namespace corvane::sync {

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  // A free lock is taken at once, without a round through the executor.
  if (auto taken = try_lock()) co_return std::move(*taken);
  co_await async_acquire(asio::use_awaitable);
  co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard guard(state_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

void AsyncMutex::unlock() {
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
  next->complete(this, {});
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
