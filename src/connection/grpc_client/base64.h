#pragma once

#include <string>
#include <string_view>

namespace corvane::grpc {

// Decodes base64 with or without padding, as binary gRPC headers carry it;
// characters outside the alphabet are skipped.
std::string base64_decode(std::string_view text);

}  // namespace corvane::grpc
