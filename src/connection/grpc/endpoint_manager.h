#pragma once

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "connection/agent/agent_state.h"
#include "connection/grpc/link_context.h"

namespace corvane::link {

// Sends the stop value that ends the running stream tasks, marks the streams
// running and spawns a new notification and command stream task on the
// runtime, each with a stop receiver subscribed after that value. Fails,
// spawning nothing, when the stop value has no receiver. Never waits; the
// caller holds the channel set's lock.
Result<void> start_streams(agent::ConnectionChannels& channels, const LinkContext& link);

// The keep-alive loop: starts the streams, then checks the agent's health
// about once a second and restarts both streams at the first successful check
// after a failed one or after a stream task failed. Returns only after a value
// on the manager-stop broadcast.
asio::awaitable<Result<void>> run_endpoint_manager(agent::SharedChannels channels, LinkContext link);

}  // namespace corvane::link
