#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace corvane::sync {

// A mutex for coroutines: a task that finds it taken suspends instead of
// blocking its thread. Waiters get the lock in the order they asked, and each
// resumes on its own executor, so holders may live on different executors and
// release on any thread. A waiter whose wait is cancelled leaves the queue
// with `operation_aborted` and never holds the lock; one whose deadline passed
// first gives up and is passed over.
class AsyncMutex {
 public:
  // Holds the lock until destroyed or released.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }

    bool owns_lock() const { return mutex_ != nullptr; }
    void release() {
      if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits for the lock; throws `operation_aborted` when the wait is cancelled.
  asio::awaitable<Guard> lock();

  // The same within `deadline`: nullopt when it passed before the lock came.
  asio::awaitable<std::optional<Guard>> lock_until(std::chrono::steady_clock::time_point deadline);

  // Takes the lock when nobody holds it and nobody waits.
  std::optional<Guard> try_lock();

  // Low-level form of lock(): completes with an error_code; on success the
  // caller owns the lock and must call unlock().
  template <class CompletionToken>
  auto async_acquire(CompletionToken&& token) {
    return asio::async_initiate<CompletionToken, void(std::error_code)>(
        [this](auto handler) { enqueue(std::move(handler), std::nullopt); }, token);
  }

  void unlock();

 private:
  // The lock on its way to a waiter. A completion that is dropped unrun (its
  // executor gone with the waiter's task) passes the lock on, rather than
  // keeping it for good.
  class Handover {
   public:
    explicit Handover(AsyncMutex* mutex) : mutex_(mutex) {}
    Handover(Handover&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Handover& operator=(Handover&&) = delete;
    ~Handover() {
      if (mutex_ != nullptr) mutex_->unlock();
    }
    void delivered() { mutex_ = nullptr; }

   private:
    AsyncMutex* mutex_;
  };

  struct Waiter {
    virtual ~Waiter() = default;
    // Posts the completion to the waiter's own executor, once: false when it
    // completed before (its deadline passed). On success the waiter then owns
    // `mutex`.
    virtual bool complete(AsyncMutex* mutex, std::error_code ec) = 0;
    bool queued = true;
  };

  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h) : handler(std::move(h)) {}
    bool complete(AsyncMutex* mutex, std::error_code ec) override {
      std::unique_lock once(completing);
      if (!handler) return false;
      // Gone with the wait, so no waiter passed over later holds a timer of
      // a loop that may have ended.
      timer.reset();
      auto h = std::move(*handler);
      handler.reset();
      once.unlock();
      auto executor = asio::get_associated_executor(h);
      asio::post(executor, [h = std::move(h), ec, lock = Handover(ec ? nullptr : mutex)]() mutable {
        lock.delivered();
        std::move(h)(ec);
      });
      return true;
    }
    // The timer lives in the waiter and only the waiter touches it, so the
    // lock's hand-over on another thread never races the caller's frame.
    void give_up_at(const std::shared_ptr<WaiterFor>& self, std::chrono::steady_clock::time_point deadline) {
      std::lock_guard once(completing);
      if (!handler) return;
      timer.emplace(asio::get_associated_executor(*handler), deadline);
      timer->async_wait([self](std::error_code ec) {
        if (!ec) self->complete(nullptr, asio::error::timed_out);
      });
    }
    std::mutex completing;
    std::optional<Handler> handler;
    std::optional<asio::steady_timer> timer;
  };

  using Queue = std::list<std::shared_ptr<Waiter>>;

  template <class Handler>
  void enqueue(Handler handler, std::optional<std::chrono::steady_clock::time_point> deadline) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::unique_lock guard(state_);
    if (!locked_) {
      locked_ = true;
      guard.unlock();
      WaiterFor<Handler>(std::move(handler)).complete(this, {});
      return;
    }
    auto waiter = std::make_shared<WaiterFor<Handler>>(std::move(handler));
    waiters_.push_back(waiter);
    // The slot may fire after the waiter got the lock; cancel() then finds it
    // no longer queued and does nothing.
    if (slot.is_connected()) slot.assign([this, waiter](asio::cancellation_type) { cancel(waiter); });
    guard.unlock();
    // Last: once the timer runs, the caller may be gone with this mutex.
    if (deadline) waiter->give_up_at(waiter, *deadline);
  }

  void cancel(const std::shared_ptr<Waiter>& waiter);

  std::mutex state_;
  bool locked_ = false;
  Queue waiters_;
};

}  // namespace corvane::sync
