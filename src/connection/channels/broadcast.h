#pragma once

#include <asio/this_coro.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "connection/channels/wake_signal.h"

namespace corvane::channels {

// Outcomes of a receive besides a value.
struct Empty {};
struct Lagged {
  std::uint64_t skipped;
};
struct Closed {};

template <class T>
using TryReceived = std::variant<T, Empty, Lagged, Closed>;
template <class T>
using Received = std::variant<T, Lagged, Closed>;

namespace detail {

template <class T>
struct BroadcastState {
  explicit BroadcastState(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  const std::size_t capacity;
  std::deque<std::pair<std::uint64_t, T>> buffer;  // the newest `capacity` values, oldest first
  std::uint64_t next_sequence = 0;
  std::size_t senders = 0;
  std::size_t receivers = 0;
  Waiters waiting;

  // Takes the waiters so they can be woken once the lock is released.
  Waiters take_waiting() { return std::exchange(waiting, {}); }
};

inline void wake_all(const Waiters& waiters) {
  for (const auto& waiter : waiters) waiter->notify();
}

}  // namespace detail

template <class T>
class BroadcastReceiver;

// The sending end of a broadcast channel: every receiver that exists when a value
// is sent sees it. Copies are further senders of the same channel.
template <class T>
class BroadcastSender {
 public:
  explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {
    std::scoped_lock lock(state_->mutex);
    ++state_->senders;
  }
  BroadcastSender(const BroadcastSender& other) : BroadcastSender(other.state_) {}
  BroadcastSender(BroadcastSender&& other) noexcept : state_(std::move(other.state_)) {}
  BroadcastSender& operator=(const BroadcastSender&) = delete;
  ~BroadcastSender() {
    if (!state_) return;
    Waiters waiters;
    {
      std::scoped_lock lock(state_->mutex);
      if (--state_->senders == 0) waiters = state_->take_waiting();
    }
    detail::wake_all(waiters);
  }

  // Fails only when no receiver exists; otherwise answers how many will see it.
  Result<std::size_t> send(T value) {
    Waiters waiters;
    std::size_t receivers = 0;
    {
      std::scoped_lock lock(state_->mutex);
      receivers = state_->receivers;
      if (receivers == 0) return Error("channel closed");
      state_->buffer.emplace_back(state_->next_sequence++, std::move(value));
      if (state_->buffer.size() > state_->capacity) state_->buffer.pop_front();
      waiters = state_->take_waiting();
    }
    detail::wake_all(waiters);
    return receivers;
  }

  // A new receiver that sees only values sent from now on.
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

 private:
  std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : state_(std::move(other.state_)), next_(other.next_) {}
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() {
    if (!state_) return;
    std::scoped_lock lock(state_->mutex);
    --state_->receivers;
  }

  TryReceived<T> try_receive() {
    std::scoped_lock lock(state_->mutex);
    return take_locked();
  }

  // Waits for the next value; never reports Empty.
  asio::awaitable<Received<T>> receive() {
    const auto wake = make_wake_signal(co_await asio::this_coro::executor);
    for (;;) {
      {
        std::scoped_lock lock(state_->mutex);
        auto outcome = take_locked();
        if (auto* value = std::get_if<T>(&outcome)) co_return std::move(*value);
        if (auto* lagged = std::get_if<Lagged>(&outcome)) co_return *lagged;
        if (std::holds_alternative<Closed>(outcome)) co_return Closed{};
        state_->waiting.push_back(wake);
      }
      const WaitRegistration registered(state_->mutex, state_->waiting, wake);
      co_await wake->wait();
    }
  }

 private:
  friend class BroadcastSender<T>;

  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {
    std::scoped_lock lock(state_->mutex);
    ++state_->receivers;
    next_ = state_->next_sequence;
  }

  TryReceived<T> take_locked() {
    auto& buffer = state_->buffer;
    if (next_ == state_->next_sequence) {
      if (state_->senders == 0) return Closed{};
      return Empty{};
    }
    const std::uint64_t oldest = buffer.front().first;
    if (next_ < oldest) {
      const std::uint64_t skipped = oldest - next_;
      next_ = oldest;
      return Lagged{skipped};
    }
    const auto index = static_cast<std::size_t>(next_ - oldest);
    ++next_;
    return T(buffer[index].second);
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;
};

template <class T>
struct BroadcastChannel {
  BroadcastSender<T> sender;
  BroadcastReceiver<T> receiver;
};

// A broadcast channel that buffers the newest `capacity` values for receivers
// that have not seen them yet.
template <class T>
BroadcastChannel<T> make_broadcast(std::size_t capacity) {
  BroadcastSender<T> sender(std::make_shared<detail::BroadcastState<T>>(capacity));
  auto receiver = sender.subscribe();
  return {std::move(sender), std::move(receiver)};
}

}  // namespace corvane::channels
