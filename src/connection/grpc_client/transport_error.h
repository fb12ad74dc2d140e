#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::grpc {

// Why a connection could not be set up: its kind and the underlying error.
struct TransportError {
  enum class Kind : std::uint8_t {
    connect,    // the connector failed to open the byte stream
    handshake,  // the HTTP/2 set-up on the open stream failed
    timed_out,  // the peer did not complete the HTTP/2 set-up in time
  };

  Kind kind;
  Error source;

  // "TransportError { kind: Connect, source: ... }"
  std::string debug() const;

  // "transport error", caused by the source and its chain.
  Error to_error() const;
};

std::string_view kind_name(TransportError::Kind kind);

}  // namespace corvane::grpc
