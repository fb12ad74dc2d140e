/*
 * Maps gRPC statuses and HTTP statuses to StatusCode, checks the response content-type and decodes
 * percent-encoded grpc-message values. Status is built by chaining rvalue setters and rendered in
 * two forms: display lists every field, debug only the non-empty ones.
 */
#include "connection/grpc_client/status.h"

#include <algorithm>
#include <array>

#include "connection/codec/debug_text.h"

namespace corvane::grpc {

namespace {

// Indexed by the numeric code, 0 to 16; code_name uses at(), so a value outside the table throws
// std::out_of_range.
constexpr std::array<std::string_view, 17> kCodeNames = {
    "Ok",       "Cancelled",      "Unknown",          "InvalidArgument",   "DeadlineExceeded",
    "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
    "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
    "DataLoss", "Unauthenticated"};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lists bytes as unsigned decimals, for example "ab" as [97, 98].
std::string bytes_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

}  // namespace

std::string metadata_debug_form(const Metadata& metadata) {
  std::string out = "{";
  for (std::size_t i = 0; i < metadata.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(metadata[i].key) + ": " + quoted(metadata[i].value);
  }
  return out + "}";
}

std::string_view code_name(StatusCode code) {
  return kCodeNames.at(static_cast<std::size_t>(code));
}

StatusCode code_from_number(std::int64_t number) {
  // Any number outside the table is unknown; for example 17 and -1 both give unknown.
  if (number < 0 || number >= static_cast<std::int64_t>(kCodeNames.size())) return StatusCode::unknown;
  return static_cast<StatusCode>(number);
}

// For example "14" gives unavailable, "99" unknown, while "1x", an empty value or a missing one
// give an error Status.
StatusOr<StatusCode> code_from_grpc_status(const std::optional<std::string>& value) {
  if (!value) return Status(StatusCode::unknown, "protocol error: the response ended without grpc-status");
  if (value->empty()) return Status(StatusCode::unknown, "protocol error: the response's grpc-status is empty");
  std::int64_t number = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9') {
      return Status(StatusCode::unknown,
                    fmt::format("protocol error: the response's grpc-status is not a number: {}", quoted(*value)));
    }
    // Any number past the table is Unknown; stop counting before it could overflow.
    number = std::min<std::int64_t>(number * 10 + (c - '0'), 1000);
  }
  return code_from_number(number);
}

// "application/grpc+proto" and "application/grpc;charset" pass; "application/grpcx" fails.
bool is_grpc_content_type(std::string_view content_type) {
  constexpr std::string_view kGrpc = "application/grpc";
  if (!content_type.starts_with(kGrpc)) return false;
  return content_type.size() == kGrpc.size() || content_type[kGrpc.size()] == '+' ||
         content_type[kGrpc.size()] == ';';
}

StatusCode code_from_http_status(int http_status) {
  // Statuses not listed, such as 500, give unknown.
  switch (http_status) {
    case 400:
      return StatusCode::internal;
    case 401:
      return StatusCode::unauthenticated;
    case 403:
      return StatusCode::permission_denied;
    case 404:
      return StatusCode::unimplemented;
    case 429:
    case 502:
    case 503:
    case 504:
      return StatusCode::unavailable;
    default:
      return StatusCode::unknown;
  }
}

// The setters take an rvalue Status and return it moved, so they chain on a temporary.
Status Status::with_details(std::string details) && {
  details_ = std::move(details);
  return std::move(*this);
}

Status Status::with_metadata(Metadata metadata) && {
  metadata_ = std::move(metadata);
  return std::move(*this);
}

Status Status::with_source(Error source) && {
  source_ = std::move(source);
  return std::move(*this);
}

std::string Status::display() const {
  return fmt::format("status: {}, message: {}, details: {}, metadata: {}", code_name(code_), quoted(message_),
                     bytes_list(details_), metadata_debug_form(metadata_));
}

std::string Status::debug() const {
  std::string out = fmt::format("Status {{ code: {}", code_name(code_));
  if (!message_.empty()) out += ", message: " + quoted(message_);
  if (!details_.empty()) out += ", details: " + bytes_list(details_);
  if (!metadata_.empty()) out += ", metadata: " + metadata_debug_form(metadata_);
  if (source_) out += ", source: " + quoted(source_->long_form());
  return out + " }";
}

// The source, if any, becomes the error's cause.
Error Status::to_error() const {
  Error error(display());
  if (source_) return std::move(error).caused_by(*source_);
  return error;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two more characters: "a%20b" gives "a b", while "%zz" or a trailing "%4" stay as
    // written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out;
  append_debug_text(out, text);
  return out;
}

}  // namespace corvane::grpc
