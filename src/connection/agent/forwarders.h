#pragma once

#include <asio/awaitable.hpp>
#include <chrono>

#include "connection/agent/agent_state.h"
#include "connection/agent/event_emitter.h"
#include "connection/conn/connection_manager.h"

namespace corvane::agent {

struct ForwarderTiming {
  // After a failed receive from a queue (which never closes while the process runs).
  std::chrono::milliseconds receive_retry_pause{1000};
  std::chrono::milliseconds health_period{5000};
  std::chrono::milliseconds health_check_limit{5000};
};

// Stores each queued notification list as the latest list, then emits it as
// "notification". The next list is taken only when the page has taken the
// one before, so a page that cannot keep up holds the queue, and through it
// the stream, back. Runs until cancelled.
asio::awaitable<void> forward_notifications(AgentState& state, EventEmitter& emitter,
                                            ForwarderTiming timing = {});

// Emits each queued branding text as "set-branding-message", one at a time as
// the page takes them, and keeps the latest for pages that listen later. Runs
// until cancelled.
asio::awaitable<void> forward_commands(AgentState& state, EventEmitter& emitter, ForwarderTiming timing = {});

// Checks the agent's health at once and then on a fixed schedule of
// `health_period` whose first tick is due at once (so the first two checks
// follow each other) and whose missed ticks are caught up, not skipped. Each
// check starts from the initial record, obtains the client anew, and stores
// and emits its record as "health". Runs until cancelled.
asio::awaitable<void> forward_health(AgentState& state, EventEmitter& emitter,
                                     conn::ConnectionManager& connections, ForwarderTiming timing = {});

}  // namespace corvane::agent
