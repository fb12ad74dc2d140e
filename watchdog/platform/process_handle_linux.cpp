#include <fcntl.h>
#include <poll.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/proc_files_linux.h"
#include "platform/process_handle.h"
#include "platform/unreaped_children_linux.h"

namespace watchdog::platform {

namespace {

// How long a killed child is awaited before its handle is closed, so that it
// is reaped rather than left as a zombie.
constexpr int kReapAfterKillMilliseconds = 1000;

// The text of a /proc status file; failing to open it means the process is
// gone or out of reach, failing to read it that its credentials are unreadable.
std::variant<std::string, OwnerError> readStatus(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OwnerError{OwnerStep::open_process, SystemError(errno)};
  std::string text;
  char buffer[4096];
  ssize_t length = 0;
  while ((length = read(fd, buffer, sizeof buffer)) != 0) {
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) {
      const int error = errno;
      close(fd);
      return OwnerError{OwnerStep::read_owner, SystemError(error)};
    }
    text.append(buffer, static_cast<std::size_t>(length));
  }
  close(fd);
  return text;
}

class PidfdProcess final : public ProcessHandle {
 public:
  PidfdProcess(std::uint32_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  PidfdProcess(const PidfdProcess&) = delete;
  PidfdProcess& operator=(const PidfdProcess&) = delete;

  ~PidfdProcess() override {
    if (killed_) static_cast<void>(waitForEnd(kReapAfterKillMilliseconds));
    // A child that still runs is reaped later, once it ends.
    if (reapIfChild() == ChildState::running) {
      KeepUntilReaped(pid_, pidfd_);
    } else {
      close(pidfd_);
    }
  }

  std::uint32_t Pid() const override { return pid_; }

  Result<bool> HasEnded() override {
    auto ended = waitForEnd(0);
    if (ended.Ok() && ended.Value()) reapIfChild();
    return ended;
  }

  Result<std::string> ExecutablePath() const override {
    auto target = ReadLink(AT_FDCWD, ProcPath(pid_, "exe").c_str());
    if (!target.Ok()) return target.Err();
    // Read through the ID: it named this process only if the process still runs.
    if (auto gone = endedError()) return *gone;
    return std::string(ExecutableFilePath(target.Value()));
  }

  std::variant<std::uint32_t, OwnerError> Owner() const override {
    const auto status = readStatus(ProcPath(pid_, "status"));
    if (const auto* failure = std::get_if<OwnerError>(&status)) return *failure;
    // Read through the ID: it named this process only if the process still runs.
    if (auto gone = endedError()) return OwnerError{OwnerStep::open_process, *gone};
    const auto uid = RealUidFromStatus(std::get<std::string>(status));
    if (!uid) return OwnerError{OwnerStep::missing, Error("no Uid line")};
    return *uid;
  }

  std::optional<TerminateError> Terminate() override {
    // A zombie still takes signals; it has ended all the same.
    if (auto gone = endedError()) return TerminateError{TerminateStep::ended, *gone};
    if (pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0) != 0) {
      const int error = errno;
      return TerminateError{error == ESRCH ? TerminateStep::ended : TerminateStep::refused,
                            SystemError(error)};
    }
    killed_ = true;
    return std::nullopt;
  }

 private:
  // The pidfd turns readable once the process has ended.
  Result<bool> waitForEnd(int timeout_milliseconds) const {
    pollfd entry{.fd = pidfd_, .events = POLLIN, .revents = 0};
    for (;;) {
      const int ready = poll(&entry, 1, timeout_milliseconds);
      if (ready >= 0) return ready > 0;
      if (errno != EINTR) return SystemError(errno);
    }
  }

  std::optional<Error> endedError() const {
    auto ended = waitForEnd(0);
    if (!ended.Ok()) return ended.Err();
    if (ended.Value()) return SystemError(ESRCH);
    return std::nullopt;
  }

  enum class ChildState { running, reaped_or_none };

  // Only the watchdog's own children can be reaped; for any other process, and
  // for a child already reaped through another handle, waitid answers ECHILD.
  ChildState reapIfChild() const {
    siginfo_t info{};
    const int result =
        waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
    return result == 0 && info.si_pid == 0 ? ChildState::running : ChildState::reaped_or_none;
  }

  std::uint32_t pid_;
  int pidfd_;
  bool killed_ = false;
};

}  // namespace

Result<std::unique_ptr<ProcessHandle>> OpenProcess(std::uint32_t pid) {
  const int pidfd = pidfd_open(static_cast<pid_t>(pid), 0);
  if (pidfd < 0) return SystemError(errno);
  return std::unique_ptr<ProcessHandle>(std::make_unique<PidfdProcess>(pid, pidfd));
}

}  // namespace watchdog::platform
