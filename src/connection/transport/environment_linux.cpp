/*
 * Reads one process environment variable, or nothing when it is unset.
 */
#include <cstdlib>

#include "connection/transport/environment.h"

namespace corvane::transport {

std::optional<std::string> read_process_environment(std::string_view name) {
  // getenv needs a null-terminated name, which a string_view may lack, hence the std::string copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace corvane::transport
