#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane::channels {

// Lets one waiting coroutine be woken from any thread. Notifications coalesce:
// a waiter re-checks its condition after every wake-up, so a spurious or merged
// wake-up is harmless.
class WakeSignal {
 public:
  explicit WakeSignal(asio::any_io_executor executor) : channel_(std::move(executor), 1) {}

  void notify() { channel_.try_send(asio::error_code{}, true); }

  // Completes after a notify(), or throws when the waiting coroutine is cancelled.
  asio::awaitable<void> wait() { co_await channel_.async_receive(asio::use_awaitable); }

 private:
  // A bare void(error_code) channel does not build with asio 1.22, hence the flag.
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
};

using Waiters = std::vector<std::shared_ptr<WakeSignal>>;

// Takes a waiter out of its list when its wait ends, so a wait that is
// cancelled leaves nothing behind (a notifier that already took it is fine).
class WaitRegistration {
 public:
  WaitRegistration(std::mutex& mutex, Waiters& waiters, std::shared_ptr<WakeSignal> wake)
      : mutex_(mutex), waiters_(waiters), wake_(std::move(wake)) {}
  WaitRegistration(const WaitRegistration&) = delete;
  WaitRegistration& operator=(const WaitRegistration&) = delete;
  ~WaitRegistration() {
    const std::scoped_lock lock(mutex_);
    std::erase(waiters_, wake_);
  }

 private:
  std::mutex& mutex_;
  Waiters& waiters_;
  std::shared_ptr<WakeSignal> wake_;
};

inline std::shared_ptr<WakeSignal> make_wake_signal(asio::any_io_executor executor) {
  return std::make_shared<WakeSignal>(std::move(executor));
}

}  // namespace corvane::channels
