#pragma once

#include <asio/awaitable.hpp>
#include <utility>

#include "connection/sync/async_mutex.h"

namespace corvane::agent {

// A value that tasks reach only through its own FIFO asynchronous mutex.
template <class T>
class AsyncGuarded {
 public:
  // The value while the lock is held; releases the lock when destroyed.
  class Access {
   public:
    Access(sync::AsyncMutex::Guard guard, T& value) : guard_(std::move(guard)), value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    sync::AsyncMutex::Guard guard_;
    T* value_;
  };

  explicit AsyncGuarded(T value) : value_(std::move(value)) {}
  AsyncGuarded(const AsyncGuarded&) = delete;
  AsyncGuarded& operator=(const AsyncGuarded&) = delete;

  asio::awaitable<Access> lock() { co_return Access(co_await mutex_.lock(), value_); }

 private:
  sync::AsyncMutex mutex_;
  T value_;
};

}  // namespace corvane::agent
