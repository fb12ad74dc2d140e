/*
 * Opens the byte stream to the agent's local pipe. It refuses in demo mode; otherwise it takes the
 * pipe name from the environment or the platform default. pipe_connector wraps this as a gRPC
 * connector, which reruns it on each call.
 */
#include "connection/transport/pipe_connector.h"

#include "connection/transport/local_pipe.h"
#include "logging/log.h"

namespace corvane::transport {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::conn";

}  // namespace

bool demo_mode_enabled(const platform::Environment& environment) {
  // An unset variable, or any text other than exactly "true", leaves demo mode off.
  return environment.get(kDemoModeVariable) == "true";
}

asio::awaitable<Result<std::unique_ptr<grpc::ByteStream>>> connect_named_pipe(
    asio::any_io_executor executor, const platform::Environment& environment) {
  if (demo_mode_enabled(environment)) {
    LOG_DEBUG(kTarget, "{}", kDemoModeRefusal);
    // The refusal is returned as an error result, so no pipe is opened.
    co_return Error(std::string(kDemoModeRefusal));
  }
  auto name = environment.get(kPipeVariable);
  // A variable that is set but empty is used as it stands; only an unset one falls back to the
  // default.
  if (!name) {
    LOG_TRACE(kTarget, "TESSARY_PIPE env variable not detected. Using default value {}", default_pipe_name());
    name = std::string(default_pipe_name());
  }
  LOG_DEBUG(kTarget, "Connecting to tessary named pipe: {}", *name);
  co_return open_local_pipe(executor, *name);
}

grpc::Connector pipe_connector(asio::any_io_executor executor, const platform::Environment& environment) {
  // The executor is moved into the lambda once and copied into each run.
  return [executor = std::move(executor), &environment] { return connect_named_pipe(executor, environment); };
}

}  // namespace corvane::transport
