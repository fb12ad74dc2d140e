#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <string_view>

#include "connection/agent/forwarders.h"
#include "connection/records/notification_json.h"
#include "logging/log.h"

namespace corvane::agent {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::agent";

// Clones the queue's receiver under the channel set's lock, which the
// keep-alive loop may hold through its current pause.
template <class Item>
asio::awaitable<channels::QueueReceiver<Item>> clone_receiver(
    AgentState& state, channels::QueueReceiver<Item> ConnectionChannels::*receiver) {
  auto locked = co_await state.channels->lock();
  co_return (*locked).*receiver;
}

// The next item, or nothing after a failed receive has been logged and the
// pause has passed.
template <class Item>
asio::awaitable<std::optional<Item>> next_item(channels::QueueReceiver<Item>& receiver,
                                               std::string_view queue_name,
                                               std::chrono::milliseconds retry_pause) {
  auto item = co_await receiver.receive();
  if (item) co_return std::move(*item);
  LOG_ERROR(kTarget, "Unable to get events from forward {} receiver: {}", queue_name, item.error().text());
  asio::steady_timer timer(co_await asio::this_coro::executor, retry_pause);
  co_await timer.async_wait(asio::use_awaitable);
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<void> forward_notifications(AgentState& state, EventEmitter& emitter,
                                            ForwarderTiming timing) {
  LOG_DEBUG(kTarget, "Forwarding notifications");
  auto receiver = co_await clone_receiver(state, &ConnectionChannels::notifications_rx);
  for (;;) {
    auto list = co_await next_item(receiver, "notifications", timing.receive_retry_pause);
    if (!list) continue;
    LOG_INFO(kTarget, "Emitting {} notifications", list->size());
    nlohmann::ordered_json payload(*list);
    // Stored first: a page that starts listening after the event went out
    // fetches this list, not the one before.
    {
      auto latest = co_await state.notification_list.lock();
      *latest = std::move(*list);
    }
    co_await emit_and_wait_for_page(emitter, "notification", std::move(payload));
  }
}

asio::awaitable<void> forward_commands(AgentState& state, EventEmitter& emitter, ForwarderTiming timing) {
  LOG_DEBUG(kTarget, "Forwarding commands");
  auto receiver = co_await clone_receiver(state, &ConnectionChannels::commands_rx);
  for (;;) {
    auto command = co_await next_item(receiver, "commands", timing.receive_retry_pause);
    if (!command) continue;
    if (!*command) {
      LOG_ERROR(kTarget, "Received empty command from commands stream. (Error converting type)");
      continue;
    }
    LOG_INFO(kTarget, "Emitting branding command: {}", **command);
    // A page loaded later gets the latest text too.
    co_await emit_and_wait_for_page(emitter, "set-branding-message", nlohmann::ordered_json(**command),
                                    Retention::latest);
  }
}

}  // namespace corvane::agent
