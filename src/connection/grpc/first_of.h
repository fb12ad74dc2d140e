#pragma once

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "connection/sync/on_strand.h"

namespace corvane::link {

// What each of two raced operations produced: the winner's result, and the
// loser's too when it completed before its cancellation took effect, so a
// value that both sides obtained is never lost.
template <class A, class B>
struct Raced {
  std::optional<A> first;
  std::optional<B> second;
};

namespace detail {

template <class T>
asio::awaitable<std::optional<T>> optional_result(asio::awaitable<T> operation) {
  co_return co_await std::move(operation);
}

template <class A, class B>
asio::awaitable<Raced<A, B>> race(asio::awaitable<A> a, asio::awaitable<B> b) {
  auto executor = co_await asio::this_coro::executor;
  auto [order, a_error, a_result, b_error, b_result] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, optional_result(std::move(a)), asio::experimental::deferred),
          asio::co_spawn(executor, optional_result(std::move(b)), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  const auto& winner_error = order[0] == 0 ? a_error : b_error;
  if (winner_error) std::rethrow_exception(winner_error);
  Raced<A, B> raced;
  if (!a_error) raced.first = std::move(a_result);
  if (!b_error) raced.second = std::move(b_result);
  co_return raced;
}

}  // namespace detail

// Runs both operations until one completes, then cancels the other and waits
// for it to finish. An exception of the operation that completed first is
// rethrown; the other's (its cancellation) is dropped.
//
// Both run on a strand of their own: the winner's completion cancels the
// loser, and on a multi-threaded executor that cancellation would otherwise
// race the loser on another thread, where it can be lost while the loser is
// starting a wait, and the race would never end. A cancellation from outside
// reaches them on that strand too.
template <class A, class B>
asio::awaitable<Raced<A, B>> first_of(asio::awaitable<A> a, asio::awaitable<B> b) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await sync::on_strand(strand, detail::race(std::move(a), std::move(b)));
}

}  // namespace corvane::link
