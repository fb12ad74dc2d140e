#include "service/stop_signals_linux.h"

#include <initializer_list>

namespace watchdog::service {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) sigaddset(&signals, signal);
  return signals;
}

}  // namespace watchdog::service
