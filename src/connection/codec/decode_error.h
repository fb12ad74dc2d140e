#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace corvane::agent::v1 {

// Why a message could not be decoded: a description, and the message fields
// the failure passed through on its way out, innermost first.
class DecodeError {
 public:
  explicit DecodeError(std::string description) : description_(std::move(description)) {}

  // Records that the failure passed through `field` of `message`.
  void push(std::string_view message, std::string_view field) { path_.emplace_back(message, field); }

  // "failed to decode Protobuf message: Notification.id: ...: {description}"
  std::string text() const;

  Error to_error() const { return Error(text()); }

 private:
  std::string description_;
  std::vector<std::pair<std::string_view, std::string_view>> path_;
};

// The outcome of one decoding step: nothing when it succeeded.
using DecodeFailure = std::optional<DecodeError>;

}  // namespace corvane::agent::v1
