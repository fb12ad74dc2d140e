#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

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

inline std::shared_ptr<WakeSignal> make_wake_signal(asio::any_io_executor executor) {
  return std::make_shared<WakeSignal>(std::move(executor));
}

}  // namespace corvane::channels
