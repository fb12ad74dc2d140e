/*
 * Reads environment variables with getenv and copies the value out; a value that is not valid
 * UTF-8 is reported as if it were unset.
 */
#include <cstdlib>

#include "platform/environment.h"
#include "base/utf8.h"

namespace corvane::platform {
namespace {

class LinuxEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    // The temporary std::string supplies the terminating null getenv needs, which a string_view
    // need not have.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

const Environment& system_environment() {
  static const auto* const environment = new LinuxEnvironment();
  return *environment;
}

}  // namespace corvane::platform
