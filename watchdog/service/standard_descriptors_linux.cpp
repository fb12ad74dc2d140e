#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "service/standard_descriptors.h"

namespace watchdog::service {

void OpenStandardDescriptors() {
  for (int stream = 0; stream < 3; ++stream) {
    if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    // Opened on the lowest free descriptor, `stream` itself, and inherited by
    // what the process runs, as a standard stream is. Without a null device
    // there is nothing better to put there.
    (void)open("/dev/null", O_RDWR);
  }
}

}  // namespace watchdog::service
