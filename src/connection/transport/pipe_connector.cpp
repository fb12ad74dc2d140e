#include "connection/transport/pipe_connector.h"

#include "base/utf8.h"
#include "connection/transport/local_pipe.h"
#include "logging/log.h"

namespace corvane::transport {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::conn";

std::optional<std::string> unicode_variable(const EnvironmentReader& environment, std::string_view name) {
  auto value = environment(name);
  // A value that is not valid UTF-8 counts as unset, as on Windows a value
  // that is not valid Unicode does.
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

bool demo_mode_enabled(const EnvironmentReader& environment) {
  return unicode_variable(environment, kDemoModeVariable) == "true";
}

asio::awaitable<Result<std::unique_ptr<grpc::ByteStream>>> connect_named_pipe(asio::any_io_executor executor,
                                                                              EnvironmentReader environment) {
  if (demo_mode_enabled(environment)) {
    LOG_DEBUG(kTarget, "{}", kDemoModeRefusal);
    co_return Error(std::string(kDemoModeRefusal));
  }
  auto name = unicode_variable(environment, kPipeVariable);
  if (!name) {
    LOG_TRACE(kTarget, "TESSARY_PIPE env variable not detected. Using default value {}", default_pipe_name());
    name = std::string(default_pipe_name());
  }
  LOG_DEBUG(kTarget, "Connecting to tessary named pipe: {}", *name);
  co_return open_local_pipe(executor, *name);
}

grpc::Connector pipe_connector(asio::any_io_executor executor, EnvironmentReader environment) {
  return [executor = std::move(executor), environment = std::move(environment)] {
    return connect_named_pipe(executor, environment);
  };
}

}  // namespace corvane::transport
