#include "service/console_interrupt_linux.h"

#include "service/stop_signals_linux.h"

namespace watchdog::service {

namespace {

class signalInterrupt final : public ConsoleInterrupt {
 public:
  // Blocked, never unblocked: an interrupt that comes while the program stops
  // stays pending until the process ends.
  signalInterrupt() : signals_(StopSignals()) { pthread_sigmask(SIG_BLOCK, &signals_, nullptr); }

  void Wait() override {
    int received = 0;
    while (sigwait(&signals_, &received) != 0) {
    }
  }

 private:
  sigset_t signals_;
};

}  // namespace

std::unique_ptr<ConsoleInterrupt> SubscribeConsoleInterrupt() {
  return std::make_unique<signalInterrupt>();
}

}  // namespace watchdog::service
