#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace corvane::grpc {

enum class StatusCode : std::uint8_t {
  ok = 0,
  cancelled = 1,
  unknown = 2,
  invalid_argument = 3,
  deadline_exceeded = 4,
  not_found = 5,
  already_exists = 6,
  permission_denied = 7,
  resource_exhausted = 8,
  failed_precondition = 9,
  aborted = 10,
  out_of_range = 11,
  unimplemented = 12,
  internal = 13,
  unavailable = 14,
  data_loss = 15,
  unauthenticated = 16,
};

// The name a status code prints as ("Ok", "Unknown", "Internal", ...).
std::string_view code_name(StatusCode code);

// A numeric grpc-status value; numbers outside 0..16 are `Unknown`.
StatusCode code_from_number(std::int64_t number);

// Whether a response's content-type is gRPC's: "application/grpc", alone or
// followed by '+' and a subtype or by ';' and parameters.
bool is_grpc_content_type(std::string_view content_type);

// The code for a response whose HTTP status is not 200.
StatusCode code_from_http_status(int http_status);

struct MetadataEntry {
  std::string key;
  std::string value;
  friend bool operator==(const MetadataEntry&, const MetadataEntry&) = default;
};
using Metadata = std::vector<MetadataEntry>;

// The outcome of a call that did not succeed: a code, a message, the raw
// details bytes, the response metadata and, for transport failures, the
// underlying error.
class Status {
 public:
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}

  Status with_details(std::string details) &&;
  Status with_metadata(Metadata metadata) &&;
  Status with_source(Error source) &&;

  StatusCode code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::string& details() const { return details_; }
  const Metadata& metadata() const { return metadata_; }
  const std::optional<Error>& source() const { return source_; }

  // "status: {}, message: {}, details: {}, metadata: {}": the code's name, the
  // message in double quotes, the details bytes and the metadata.
  std::string display() const;

  // The code, and the message, details, metadata and source where not empty.
  std::string debug() const;

  // The display text as an error, with the source as its cause.
  Error to_error() const;

 private:
  StatusCode code_;
  std::string message_;
  std::string details_;
  Metadata metadata_;
  std::optional<Error> source_;
};

// {"key": "value", ...} in the order received.
std::string metadata_debug_form(const Metadata& metadata);

// Decodes the percent-encoding of a grpc-message value. A '%' not followed by
// two hex digits is kept as it stands.
std::string percent_decode(std::string_view text);

// Text in double quotes, escaped as in the debug forms of the messages.
std::string quoted(std::string_view text);

// Either a value or the error that prevented it.
template <class T, class E>
class Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// The value of a call or the status that ended it.
template <class T>
using StatusOr = Expected<T, Status>;

// The code of a call from its grpc-status value as the trailers gave it (absent
// when they had none): the number's code, or an Unknown status saying why the
// value could not be read.
StatusOr<StatusCode> code_from_grpc_status(const std::optional<std::string>& value);

}  // namespace corvane::grpc

template <>
struct fmt::formatter<corvane::grpc::Status> : fmt::formatter<std::string_view> {
  auto format(const corvane::grpc::Status& status, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(status.display(), ctx);
  }
};
