#include <signal.h>

#include "service/process_signals.h"
#include "service/stop_signals_linux.h"

namespace watchdog::service {

void PrepareProcessSignals() {
  // Dispositions and the mask survive exec: the trays' launcher resets both.
  signal(SIGPIPE, SIG_IGN);
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

}  // namespace watchdog::service
