#pragma once

#include <asio.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "logging/span.h"

namespace corvane::logging {

// An executor that runs every function inside a span chain. A coroutine spawned
// on it logs inside that chain at every resumption, on whichever thread resumes
// it, and no other work on those threads does:
//   asio::co_spawn(span_executor(ex, make_span(Level::info, target, "keep_grpc_alive")), task, handler);
template <class Inner>
class SpanExecutor {
 public:
  SpanExecutor(Inner inner, SpanChain spans) : inner_(std::move(inner)), spans_(std::move(spans)) {}

  template <class Function>
  void execute(Function&& function) const {
    asio::execution::execute(inner_, [spans = spans_, function = std::forward<Function>(function)]() mutable {
      // Runs once: the step's own copy of the chain becomes the thread's.
      SpanScope scope(std::move(spans));
      std::move(function)();
    });
  }

  template <class Property>
  requires asio::can_query<const Inner&, const Property&>::value decltype(auto) query(
      const Property& property) const {
    return asio::query(inner_, property);
  }

  template <class Property>
  requires asio::can_require<const Inner&, const Property&>::value auto require(
      const Property& property) const {
    return wrap(asio::require(inner_, property));
  }

  template <class Property>
  requires asio::can_prefer<const Inner&, const Property&>::value auto prefer(
      const Property& property) const {
    return wrap(asio::prefer(inner_, property));
  }

  const Inner& inner() const { return inner_; }
  const SpanChain& spans() const { return spans_; }

  friend bool operator==(const SpanExecutor& a, const SpanExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.spans_ == b.spans_;
  }

 private:
  template <class Other>
  SpanExecutor<std::decay_t<Other>> wrap(Other&& other) const {
    return SpanExecutor<std::decay_t<Other>>(std::forward<Other>(other), spans_);
  }

  Inner inner_;
  SpanChain spans_;
};

template <class Inner>
SpanExecutor<Inner> span_executor(Inner inner, SpanChain spans) {
  return SpanExecutor<Inner>(std::move(inner), std::move(spans));
}

// The executor under every span wrapper: work that outlives the current step
// (a connection's own driver, say) started on it logs outside the caller's spans.
inline asio::any_io_executor without_spans(asio::any_io_executor executor) {
  using OverAny = SpanExecutor<asio::any_io_executor>;
  using OverContext = SpanExecutor<asio::io_context::executor_type>;
  // asio 1.22's target() does not check the type itself.
  for (;;) {
    if (executor.target_type() == typeid(OverAny)) {
      auto inner = executor.target<OverAny>()->inner();
      executor = std::move(inner);
    } else if (executor.target_type() == typeid(OverContext)) {
      executor = executor.target<OverContext>()->inner();
    } else {
      return executor;
    }
  }
}

// Runs `task` inside `span` and waits for it: for a span around one step of a
// coroutine, such as a connect attempt, when the step awaits.
template <class T>
asio::awaitable<T> in_span(SpanChain span, asio::awaitable<T> task) {
  auto executor = co_await asio::this_coro::executor;
  auto inside =
      asio::co_spawn(span_executor(executor, std::move(span)), std::move(task), asio::use_awaitable);
  // asio resumes this coroutine from within the task's last step, still inside
  // the span on this thread; the caller goes on from a fresh start instead.
  auto leave_span = [&executor] { return asio::post(executor, asio::use_awaitable); };
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await std::move(inside);
    } catch (...) {
      failure = std::current_exception();
    }
    co_await leave_span();
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> result;
    try {
      result.emplace(co_await std::move(inside));
    } catch (...) {
      failure = std::current_exception();
    }
    co_await leave_span();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
  }
}

}  // namespace corvane::logging
