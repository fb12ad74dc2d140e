// systemd's control source over descriptors that behave, and over descriptors
// that fail: a wait that can never end again must end with an error, not spin
// or block for good.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <functional>

#include "service/systemd_manager_linux.h"

namespace watchdog::testing {
namespace {

int quietEvent() {
  return eventfd(0, EFD_CLOEXEC);
}

// A descriptor number that names nothing any more, high enough that the
// descriptors opened next do not take it.
int closedDescriptor() {
  const int event = quietEvent();
  const int fd = fcntl(event, F_DUPFD_CLOEXEC, 1000);
  close(event);
  close(fd);
  return fd;
}

// The read end of a pipe whose writer has gone.
int hungUpPipe() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  close(ends[1]);
  return ends[0];
}

// Readable with one pending SIGUSR1 of this thread, which stays blocked.
int pendingSignal() {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  const int fd = signalfd(-1, &usr1, SFD_CLOEXEC);
  raise(SIGUSR1);
  return fd;
}

// Fewer descriptors allowed than poll is asked to watch, while it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &previous_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit previous_{};
};

struct ControlCase {
  const char* name;
  std::function<int()> signals;
  std::function<int()> interrupted;
  bool interrupt;                        // Interrupt is called before the wait
  bool oneDescriptorAllowed;             // the wait runs under a limit of one descriptor
  std::optional<std::uint32_t> control;  // else the error, or none when the error is empty
  std::string error;
};

TEST(SystemdManager, NextControlEndsWithAnErrorWhenItsDescriptorsFail) {
  const ControlCase cases[] = {
      {"SIGTERM arrives", pendingSignal, quietEvent, false, false, service::control::Stop, ""},
      {"interrupted", quietEvent, quietEvent, true, false, std::nullopt, ""},
      {"the signal descriptor is closed", closedDescriptor, quietEvent, false, false, std::nullopt,
       "poll: Bad file descriptor"},
      {"the interrupt's descriptor is closed", quietEvent, closedDescriptor, false, false, std::nullopt,
       "poll: Bad file descriptor"},
      {"the signal descriptor hung up", hungUpPipe, quietEvent, false, false, std::nullopt,
       "poll: Input/output error"},
      {"poll itself fails", quietEvent, quietEvent, false, true, std::nullopt, "poll: Invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int signals = c.signals();
    const int interrupted = c.interrupted();
    ASSERT_GE(signals, 0);
    ASSERT_GE(interrupted, 0);
    const auto manager = service::SystemdManagerOver(signals, interrupted);
    if (c.interrupt) manager->Interrupt();

    const auto next = [&] {
      if (!c.oneDescriptorAllowed) return manager->NextControl();
      const DescriptorLimit limit(1);
      return manager->NextControl();
    }();

    if (!c.error.empty()) {
      ASSERT_FALSE(next.Ok());
      EXPECT_EQ(next.Err().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(next.Ok()) << next.Err().Text();
    EXPECT_EQ(next.Value(), c.control);
  }
}

}  // namespace
}  // namespace watchdog::testing
