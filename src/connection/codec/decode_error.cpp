/*
 * Builds the message text by writing each recorded message.field pair, innermost first, before the
 * description.
 */
#include "connection/codec/decode_error.h"

namespace corvane::agent::v1 {

std::string DecodeError::text() const {
  std::string text = "failed to decode Protobuf message: ";
  for (const auto& [message, field] : path_) {
    text.append(message).append(".").append(field).append(": ");
  }
  return text.append(description_);
}

}  // namespace corvane::agent::v1
