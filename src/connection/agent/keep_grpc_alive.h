#pragma once

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "connection/agent/agent_state.h"
#include "connection/grpc/link_context.h"

namespace corvane::agent {

// Runs the keep-alive loop over `state`'s channel set inside the INFO span
// "keep_grpc_alive"; the stream tasks it spawns run outside the span.
asio::awaitable<Result<void>> keep_grpc_alive(AgentState& state, link::LinkContext link);

// The same over the process-wide state and connection manager, spawning the
// stream tasks on the caller's executor.
asio::awaitable<Result<void>> keep_grpc_alive();

}  // namespace corvane::agent
