#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "connection/grpc_client/byte_stream.h"
#include "platform/environment.h"

namespace corvane::transport {

inline constexpr std::string_view kDemoModeVariable = "VL_DEMO_MODE_ENABLED";
inline constexpr std::string_view kPipeVariable = "TESSARY_PIPE";
inline constexpr std::string_view kDemoModeRefusal = "Demo mode is enabled, not setting pipe name";

// Demo mode is on only when the variable holds exactly "true".
bool demo_mode_enabled(const platform::Environment& environment);

// Opens the agent's pipe, or refuses in demo mode. Both variables are read
// anew at every run; `environment` must outlive the run.
asio::awaitable<Result<std::unique_ptr<grpc::ByteStream>>> connect_named_pipe(
    asio::any_io_executor executor, const platform::Environment& environment);

// connect_named_pipe as the gRPC channel's connector; `environment` must
// outlive the connector.
grpc::Connector pipe_connector(asio::any_io_executor executor, const platform::Environment& environment);

}  // namespace corvane::transport
