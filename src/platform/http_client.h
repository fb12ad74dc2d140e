#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace corvane::platform {

struct HttpsSettings {
  // Certificate authorities to trust instead of the system's; verification
  // stays on either way.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::seconds connect_timeout{30};
  // How long a transfer may go without receiving a byte.
  std::chrono::seconds stall_timeout{30};
  std::chrono::seconds total_timeout{600};
  long max_redirects = 10;
};

// Where a response's body goes.
class ResponseBody {
 public:
  virtual ~ResponseBody() = default;
  // Called once, when the head of a successful (2xx) response has arrived.
  virtual Result<void> open() = 0;
  virtual Result<void> write(std::string_view bytes) = 0;
};

// An HTTPS-only client: certificates verified, redirects followed only to
// https, the header Accept: */*.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GETs `url` into `body`. A response whose status is not 2xx, and a body
  // shorter than announced, are errors.
  virtual Result<void> get(std::string_view url, ResponseBody& body) = 0;
};

Result<std::unique_ptr<HttpClient>> make_https_client(const HttpsSettings& settings);

}  // namespace corvane::platform
