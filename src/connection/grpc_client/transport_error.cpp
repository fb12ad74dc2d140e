/*
 * Formats a TransportError for debugging and turns it into an Error whose cause is the underlying
 * source; kind_name gives the printed name of each kind.
 */
#include "connection/grpc_client/transport_error.h"

#include "connection/grpc_client/status.h"

namespace corvane::grpc {

std::string_view kind_name(TransportError::Kind kind) {
  switch (kind) {
    case TransportError::Kind::connect:
      return "Connect";
    case TransportError::Kind::handshake:
      return "Handshake";
    case TransportError::Kind::timed_out:
      return "TimedOut";
  }
  // Reached only for a kind value outside the three named members.
  return "Unknown";
}

std::string TransportError::debug() const {
  // The doubled braces print literal braces in fmt; the source's long form is quoted and escaped
  // like the other debug forms.
  return fmt::format("TransportError {{ kind: {}, source: {} }}", kind_name(kind),
                     quoted(source.long_form()));
}

Error TransportError::to_error() const {
  return Error("transport error").caused_by(source);
}

}  // namespace corvane::grpc
