/*
 * Implements the two free helpers over EventEmitter. One fires an event and logs a failed
 * delivery. The other also waits until every listening page has taken the event. Both pass the
 * emit result through one logging helper, so each failure is logged once, by the same rule.
 */
#include "connection/agent/event_emitter.h"

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <system_error>

#include "logging/log.h"

namespace corvane::agent {

namespace {

bool logged_unless_emitted(const Result<void>& emitted, std::string_view event) {
  if (!emitted)
    LOG_ERROR("tessary_lib::connection::agent", "Failed to emit {}: {}", event, emitted.error().text());
  return emitted.ok();
}

}  // namespace

void emit_or_log(EventEmitter& emitter, std::string_view event, const nlohmann::ordered_json& payload) {
  logged_unless_emitted(emitter.emit(event, payload), event);
}

asio::awaitable<void> emit_and_wait_for_page(EventEmitter& emitter, std::string event,
                                             nlohmann::ordered_json payload, Retention retention) {
  using Bell = asio::experimental::concurrent_channel<void(std::error_code, bool)>;
  // Shared with the callback, which may run after a cancelled wait.
  auto bell = std::make_shared<Bell>(co_await asio::this_coro::executor, 1);
  // Sends into a channel with room for one value, so the callback never blocks, even when no one
  // is waiting any more.
  EventEmitter::Taken taken = [bell] { bell->try_send(std::error_code{}, true); };
  auto emitted = retention == Retention::latest ? emitter.emit_retained(event, payload, std::move(taken))
                                                : emitter.emit(event, payload, std::move(taken));
  // A failed emit never calls `taken`, so waiting here would never end.
  if (!logged_unless_emitted(emitted, event)) co_return;
  co_await bell->async_receive(asio::use_awaitable);
}

}  // namespace corvane::agent
