#include "service/stop_signals_linux.h"

#include <initializer_list>

namespace watchdog::service {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) {
    // The program never sets an action for them, so this is still the one
    // it inherited.
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&signals, signal);
  }
  return signals;
}

}  // namespace watchdog::service
