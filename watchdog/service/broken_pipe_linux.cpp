#include <signal.h>

#include "service/broken_pipe.h"

namespace watchdog::service {

void IgnoreBrokenPipes() {
  // Ignored dispositions survive exec: the trays' launcher resets every signal.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace watchdog::service
