#pragma once

#include <algorithm>
#include <asio/this_coro.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "connection/channels/wake_signal.h"

namespace corvane::channels {

inline constexpr const char* kQueueClosedOnReceive = "receiving from an empty and closed channel";
inline constexpr const char* kQueueClosedOnSend = "sending on a closed channel";
inline constexpr const char* kQueueSenderReplaced = "sending from a replaced sender";

// A queue holds at most `items` items and, beside that, at most `bytes` of
// them as its ItemBytes counts them.
struct QueueLimits {
  std::size_t items;
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
};

// The memory an item holds, as a queue counts it against its byte budget.
template <class T>
using ItemBytes = std::size_t (*)(const T&);

namespace detail {

template <class T>
std::size_t no_bytes(const T&) {
  return 0;
}

inline void wake(const Waiters& waiters) {
  for (const auto& waiter : waiters) waiter->notify();
}

template <class T>
struct QueueState {
  QueueState(QueueLimits queue_limits, ItemBytes<T> bytes_of) : limits(queue_limits), item_bytes(bytes_of) {}

  // An item fits when the count has room and its bytes do too; an item larger
  // than the whole budget still goes alone into an empty queue.
  bool fits(std::size_t bytes) const {
    if (items.size() >= limits.items) return false;
    return items.empty() || bytes <= limits.bytes - std::min(queued_bytes, limits.bytes);
  }

  std::mutex mutex;
  const QueueLimits limits;
  const ItemBytes<T> item_bytes;
  std::deque<std::pair<T, std::size_t>> items;  // each with its bytes as counted when sent
  std::size_t queued_bytes = 0;
  // Raised by each replacement; a sender of an older one may no longer send.
  std::uint64_t generation = 0;
  std::size_t senders = 0;
  std::size_t receivers = 0;
  Waiters waiting_receivers;
  Waiters waiting_senders;
};

// Counts one end of a queue; when the last end of a side goes, the queue is
// closed and everyone waiting re-checks.
template <class T>
class QueueEnd {
 public:
  using Count = std::size_t QueueState<T>::*;

  QueueEnd(std::shared_ptr<QueueState<T>> state, Count count) : state_(std::move(state)), count_(count) {
    std::scoped_lock lock(state_->mutex);
    ++((*state_).*count_);
  }
  QueueEnd(const QueueEnd& other) : QueueEnd(other.state_, other.count_) {}
  QueueEnd(QueueEnd&& other) noexcept : state_(std::move(other.state_)), count_(other.count_) {}
  QueueEnd& operator=(const QueueEnd&) = delete;
  ~QueueEnd() {
    if (!state_) return;
    Waiters receivers, senders;
    {
      std::scoped_lock lock(state_->mutex);
      if (--((*state_).*count_) != 0) return;
      receivers = std::exchange(state_->waiting_receivers, {});
      senders = std::exchange(state_->waiting_senders, {});
    }
    wake(receivers);
    wake(senders);
  }

 protected:
  std::shared_ptr<QueueState<T>> state_;

 private:
  Count count_;
};

}  // namespace detail

// The sending end of a bounded FIFO queue; copies are further senders.
template <class T>
class QueueSender : detail::QueueEnd<T> {
 public:
  explicit QueueSender(std::shared_ptr<detail::QueueState<T>> state) : QueueSender(std::move(state), 0) {}

  // A sender that replaces every sender made before it: their sends fail from
  // now on, one waiting for room at once, so nothing they hold reaches the
  // queue after anything this one or its copies send.
  QueueSender replace() const {
    Waiters senders;
    std::uint64_t generation = 0;
    {
      std::scoped_lock lock(this->state_->mutex);
      generation = ++this->state_->generation;
      senders = std::exchange(this->state_->waiting_senders, {});
    }
    detail::wake(senders);
    return QueueSender(this->state_, generation);
  }

  bool replaced() const {
    std::scoped_lock lock(this->state_->mutex);
    return generation_ != this->state_->generation;
  }

  // Waits while the queue is full, by count or by bytes; fails once every
  // receiver is gone or once the sender was replaced.
  asio::awaitable<Result<void>> send(T item) {
    const auto wake = make_wake_signal(co_await asio::this_coro::executor);
    auto& state = *this->state_;
    const std::size_t bytes = state.item_bytes(item);
    for (;;) {
      Waiters receivers;
      bool sent = false;
      {
        std::scoped_lock lock(state.mutex);
        if (state.receivers == 0) co_return Error(kQueueClosedOnSend);
        if (generation_ != state.generation) co_return Error(kQueueSenderReplaced);
        if (state.fits(bytes)) {
          state.items.emplace_back(std::move(item), bytes);
          state.queued_bytes += bytes;
          receivers = std::exchange(state.waiting_receivers, {});
          sent = true;
        } else {
          state.waiting_senders.push_back(wake);
        }
      }
      if (sent) {
        detail::wake(receivers);
        co_return Result<void>{};
      }
      const WaitRegistration registered(state.mutex, state.waiting_senders, wake);
      co_await wake->wait();
    }
  }

 private:
  QueueSender(std::shared_ptr<detail::QueueState<T>> state, std::uint64_t generation)
      : detail::QueueEnd<T>(std::move(state), &detail::QueueState<T>::senders), generation_(generation) {}

  std::uint64_t generation_;
};

// The receiving end of a bounded FIFO queue; each item goes to exactly one
// receiver. Copies are further receivers.
template <class T>
class QueueReceiver : detail::QueueEnd<T> {
 public:
  explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> state)
      : detail::QueueEnd<T>(std::move(state), &detail::QueueState<T>::receivers) {}

  // Waits while the queue is empty; items still queued when the last sender
  // went are delivered before the queue reports itself closed.
  asio::awaitable<Result<T>> receive() {
    const auto wake = make_wake_signal(co_await asio::this_coro::executor);
    auto& state = *this->state_;
    for (;;) {
      Waiters senders;
      std::optional<T> item;
      {
        std::scoped_lock lock(state.mutex);
        if (!state.items.empty()) {
          item.emplace(std::move(state.items.front().first));
          state.queued_bytes -= state.items.front().second;
          state.items.pop_front();
          senders = std::exchange(state.waiting_senders, {});
        } else if (state.senders == 0) {
          co_return Error(kQueueClosedOnReceive);
        } else {
          state.waiting_receivers.push_back(wake);
        }
      }
      if (item) {
        detail::wake(senders);
        co_return std::move(*item);
      }
      const WaitRegistration registered(state.mutex, state.waiting_receivers, wake);
      co_await wake->wait();
    }
  }
};

template <class T>
struct BoundedQueue {
  QueueSender<T> sender;
  QueueReceiver<T> receiver;
};

template <class T>
BoundedQueue<T> make_bounded_queue(QueueLimits limits, ItemBytes<T> item_bytes) {
  auto state = std::make_shared<detail::QueueState<T>>(limits, item_bytes);
  return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

// Bounded by count alone.
template <class T>
BoundedQueue<T> make_bounded_queue(std::size_t capacity) {
  return make_bounded_queue<T>(QueueLimits{capacity}, &detail::no_bytes<T>);
}

}  // namespace corvane::channels
