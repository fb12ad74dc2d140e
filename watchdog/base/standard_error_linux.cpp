#include <unistd.h>

#include <cerrno>

#include "base/standard_error.h"

namespace watchdog {

bool WriteAllToStandardError(std::string_view bytes) {
  while (!bytes.empty()) {
    // Blocking, on the open file as it was inherited: making it non-blocking
    // would change it for the shell and every other process that shares it.
    const ssize_t written = write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace watchdog
