#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "connection/grpc_client/byte_stream.h"

namespace corvane::transport {

// The agent's endpoint when TESSARY_PIPE does not name one.
std::string_view default_pipe_name();

// Opens the agent's local endpoint once, without waiting: a busy or absent
// endpoint fails at once with the operating system's error.
Result<std::unique_ptr<grpc::ByteStream>> open_local_pipe(const asio::any_io_executor& executor,
                                                          const std::string& name);

}  // namespace corvane::transport
