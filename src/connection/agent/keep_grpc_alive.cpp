/*
 * Wraps the endpoint manager's keep-alive loop in an INFO span and passes its result through
 * unchanged. The parameterless overload builds the link context from the global connection manager
 * and the calling coroutine's executor.
 */
#include "connection/agent/keep_grpc_alive.h"

#include <asio/this_coro.hpp>

#include "connection/grpc/endpoint_manager.h"
#include "logging/span_executor.h"

namespace corvane::agent {

asio::awaitable<Result<void>> keep_grpc_alive(AgentState& state, link::LinkContext link) {
  auto span = logging::make_span(logging::Level::info, "tessary_lib::connection::agent", "keep_grpc_alive");
  co_return co_await logging::in_span(std::move(span),
                                      link::run_endpoint_manager(state.channels, std::move(link)));
}

asio::awaitable<Result<void>> keep_grpc_alive() {
  // The stream tasks are spawned on this executor.
  auto runtime = co_await asio::this_coro::executor;
  co_return co_await keep_grpc_alive(agent_state(),
                                     link::LinkContext{conn::ConnectionManager::global(), runtime, {}});
}

}  // namespace corvane::agent
