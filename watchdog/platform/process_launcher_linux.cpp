#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/process_launcher.h"

namespace watchdog::platform {

namespace {

// Everything the child needs, prepared by the parent: after fork a
// multi-threaded program's child may make async-signal-safe calls only.
struct LaunchPlan {
  std::vector<std::string> strings;  // owns the texts that the arrays below point into
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::vector<gid_t> groups;
  uid_t uid = 0;
  gid_t gid = 0;
};

LaunchPlan planLaunch(const UserToken& token, const std::string& path, const std::vector<std::string>& args,
                      const Environment& environment) {
  LaunchPlan plan;
  plan.uid = token.uid;
  plan.gid = token.account.gid;
  plan.strings.reserve(1 + args.size() + environment.size());
  plan.strings.push_back(path);
  plan.strings.insert(plan.strings.end(), args.begin(), args.end());
  for (const auto& [name, value] : environment) plan.strings.push_back(name + "=" + value);
  const std::size_t argc = 1 + args.size();
  for (std::size_t i = 0; i < plan.strings.size(); ++i) {
    (i < argc ? plan.argv : plan.envp).push_back(plan.strings[i].data());
  }
  plan.argv.push_back(nullptr);
  plan.envp.push_back(nullptr);
  plan.groups.assign(token.account.groups.begin(), token.account.groups.end());
  return plan;
}

[[noreturn]] void failChild(int report_fd) {
  const int error = errno;
  [[maybe_unused]] const auto written = write(report_fd, &error, sizeof error);
  _exit(127);
}

// Every action to its default, also of a stop signal that the watchdog
// inherited as ignored: that ignore keeps the watchdog's own terminal or
// script from ending it, while a tray runs in a session of its own with no
// terminal, and needs the default actions of the signals its desktop session
// sends (SIGTERM and SIGHUP at logout).
void resetSignals() {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// `fd`, or a close-on-exec copy of it above the standard streams: where the
// streams are put in place it would be overwritten, or stay close-on-exec.
int aboveStandardStreams(int fd) {
  return fd > STDERR_FILENO ? fd : fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

// Runs in the child. Each identity change is checked: the child never goes on
// with root's rights after a failure.
[[noreturn]] void becomeUserAndExec(const LaunchPlan& plan, int inherited_null_fd, int inherited_report_fd) {
  const int report_fd = aboveStandardStreams(inherited_report_fd);
  if (report_fd < 0) failChild(inherited_report_fd);
  const int null_fd = aboveStandardStreams(inherited_null_fd);
  if (null_fd < 0) failChild(report_fd);
  if (setgroups(plan.groups.size(), plan.groups.data()) != 0) failChild(report_fd);
  if (setresgid(plan.gid, plan.gid, plan.gid) != 0) failChild(report_fd);
  if (setresuid(plan.uid, plan.uid, plan.uid) != 0) failChild(report_fd);
  resetSignals();
  if (setsid() < 0) failChild(report_fd);
  for (int stream = 0; stream < 3; ++stream) {
    if (dup2(null_fd, stream) < 0) failChild(report_fd);
  }
  // Every other descriptor closes at exec; the report pipe stays usable until then.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) failChild(report_fd);
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  failChild(report_fd);
}

// The child's errno when it failed before or at exec; none once exec closed the pipe.
std::optional<int> readChildFailure(int report_fd) {
  int error = 0;
  for (;;) {
    const ssize_t length = read(report_fd, &error, sizeof error);
    if (length == static_cast<ssize_t>(sizeof error)) return error;
    if (length < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

}  // namespace

Result<std::unique_ptr<ProcessHandle>> StartAsUser(const UserToken& token, const std::string& path,
                                                   const std::vector<std::string>& args,
                                                   const Environment& environment) {
  // To setresuid and setresgid, -1 means "leave as it is": the child would keep root's IDs.
  constexpr auto kUnchanged = static_cast<std::uint32_t>(-1);
  if (token.uid == kUnchanged || token.account.gid == kUnchanged) return SystemError(EINVAL);
  const LaunchPlan plan = planLaunch(token, path, args, environment);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return SystemError(errno);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    close(null_fd);
    return SystemError(error);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    becomeUserAndExec(plan, null_fd, report[1]);
  }
  const int fork_error = errno;
  close(null_fd);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return SystemError(fork_error);
  }
  const auto child_failure = readChildFailure(report[0]);
  close(report[0]);
  if (child_failure) {
    waitpid(pid, nullptr, 0);
    return SystemError(*child_failure);
  }
  // The child is not reaped before its handle exists, so its ID cannot have
  // been reused here.
  auto handle = OpenProcess(static_cast<std::uint32_t>(pid));
  if (!handle.Ok()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return handle;
}

}  // namespace watchdog::platform
