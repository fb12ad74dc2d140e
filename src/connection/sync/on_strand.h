#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <utility>

namespace corvane::sync {

// Runs `task` on `strand` and waits for it. A cancellation of the wait reaches
// the task on its strand, and only while it runs: co_spawn alone would deliver
// it on the cancelling thread, beside the task's own steps on another.
template <class T>
asio::awaitable<T> on_strand(asio::strand<asio::any_io_executor> strand, asio::awaitable<T> task) {
  // Both touched on the strand alone.
  auto signal = std::make_shared<asio::cancellation_signal>();
  auto ended = std::make_shared<bool>(false);
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  auto slot = state.slot();
  if (slot.is_connected()) {
    slot.assign([strand, signal, ended](asio::cancellation_type type) {
      asio::post(strand, [signal, ended, type] {
        if (!*ended) signal->emit(type);
      });
    });
  }
  auto marked = [](asio::awaitable<T> inner, std::shared_ptr<bool> flag) -> asio::awaitable<T> {
    struct MarkEnd {
      std::shared_ptr<bool> flag;
      ~MarkEnd() { *flag = true; }
    } mark{std::move(flag)};
    co_return co_await std::move(inner);
  };
  auto result = co_await asio::co_spawn(strand, marked(std::move(task), ended),
                                        asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
  if (slot.is_connected()) slot.clear();
  co_return result;
}

}  // namespace corvane::sync
