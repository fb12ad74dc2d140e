#include "connection/transport/pipe_connector.h"

#include "connection/transport/local_pipe.h"
#include "logging/log.h"

namespace corvane::transport {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::conn";

// A value that is not valid UTF-8 counts as unset, as on Windows a value that
// is not valid Unicode does.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07u;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kShortest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> unicode_variable(const EnvironmentReader& environment, std::string_view name) {
  auto value = environment(name);
  if (!value || !valid_utf8(*value)) return std::nullopt;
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
