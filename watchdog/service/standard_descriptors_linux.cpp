#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "service/standard_descriptors.h"

namespace watchdog::service {

void OpenStandardDescriptors() {
  for (int stream = 0; stream < 3; ++stream) {
    if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor, so `stream` itself; inherited by whatever
    // the process runs, as a standard stream is. Without a null device there
    // is nothing better to put there.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != stream) {
      dup2(null, stream);
      close(null);
    }
  }
}

}  // namespace watchdog::service
