// The watchdog built for tests, run as systemd runs a Type=notify unit: its
// parent is named "systemd", INVOCATION_ID and NOTIFY_SOCKET are set. It
// reports its status over the socket, keeps the tray running, and stops it on
// a stop signal before it reports Stopped.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "e2e_fixture.h"

namespace watchdog::testing {
namespace {

using namespace std::chrono_literals;

// A datagram socket that takes the service's notifications.
class DatagramReceiver {
 public:
  explicit DatagramReceiver(const std::filesystem::path& path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "bind";
  }
  ~DatagramReceiver() { close(fd_); }
  DatagramReceiver(const DatagramReceiver&) = delete;
  DatagramReceiver& operator=(const DatagramReceiver&) = delete;

  // The next datagram, or "<none>" after `guard`.
  std::string Receive(std::chrono::milliseconds guard = 20s) {
    const timeval timeout{.tv_sec = guard.count() / 1000, .tv_usec = (guard.count() % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[4096];
    const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
    return count < 0 ? std::string("<none>") : std::string(buffer, static_cast<std::size_t>(count));
  }

 private:
  int fd_ = -1;
};

// The first child of `parent`.
pid_t childOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t child = 0;
  children >> child;
  return child;
}

// The options that run the test build as systemd runs the unit, with the
// notifications and the system log at `sockets`: the child names itself as
// the service manager and runs the watchdog as its own child, ending with the
// watchdog's status.
ChildProcess::Options asSystemdUnit(const E2EMachine& machine, const std::filesystem::path& sockets) {
  ChildProcess::Options options = machine.Options();
  options.env.push_back("NOTIFY_SOCKET=" + (sockets / "notify").string());
  options.env.push_back("INVOCATION_ID=5e2e5e2e5e2e5e2e5e2e5e2e5e2e5e2e");
  options.env.push_back(std::string(e2e::kLogSocketVariable) + "=" + (sockets / "log").string());
  options.beforeExec = [] {
    prctl(PR_SET_NAME, "systemd");
    const pid_t watchdog = fork();
    if (watchdog == 0) return;
    int status = 0;
    while (waitpid(watchdog, &status, 0) < 0) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  };
  return options;
}

// systemd's Stop and Shutdown come as SIGTERM; SIGHUP, SIGINT and SIGQUIT,
// whoever sends them, stop the service the same way, so it never ends without
// telling systemd or with a tray left behind.
TEST(ServiceRun, ReportsToSystemdAndStopsTheTrayOnEveryStopSignal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  E2EMachine machine;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    TempFolder sockets;
    DatagramReceiver notifications(sockets.path() / "notify");
    DatagramReceiver systemLog(sockets.path() / "log");

    ChildProcess manager(WATCHDOG_E2E_PATH, asSystemdUnit(machine, sockets.path()));

    EXPECT_EQ(notifications.Receive(), "STATUS=Starting");
    EXPECT_EQ(notifications.Receive(), "READY=1\nSTATUS=Running");
    ASSERT_TRUE(machine.WaitForTray()) << "no tray started within one pass";

    const pid_t watchdog = childOf(manager.pid());
    ASSERT_GT(watchdog, 0);
    ASSERT_EQ(kill(watchdog, signal), 0);
    EXPECT_EQ(notifications.Receive(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(notifications.Receive(), "STATUS=Stopped");
    EXPECT_TRUE(machine.RunningTrays().empty()) << "Stopped was reported before the tray ended";

    EXPECT_EQ(manager.Wait(), 0) << manager.err();
    EXPECT_EQ(systemLog.Receive(100ms), "<none>") << "an orderly run writes nothing to the system log";
    for (const pid_t tray : machine.RunningTrays()) kill(tray, SIGKILL);
  }
}

// A journal that takes no more of the service's standard error costs log
// lines, never passes or the stop: a killed tray is started again, and
// SIGTERM stops the tray before Stopped is reported, with status 0.
TEST(ServiceRun, AStuckLogHoldsNeitherThePassesNorTheStop) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  E2EMachine machine;
  TempFolder sockets;
  DatagramReceiver notifications(sockets.path() / "notify");
  DatagramReceiver systemLog(sockets.path() / "log");
  ChildProcess::Options options = asSystemdUnit(machine, sockets.path());
  options.stalledError = true;
  ChildProcess manager(WATCHDOG_E2E_PATH, options);

  EXPECT_EQ(notifications.Receive(), "STATUS=Starting");
  EXPECT_EQ(notifications.Receive(), "READY=1\nSTATUS=Running");
  const auto first = machine.WaitForTray();
  ASSERT_TRUE(first) << "no tray started within one pass";
  const auto tray = machine.KillAndWaitForRestarts(*first, 3);
  ASSERT_TRUE(tray) << "a killed tray was not restarted within one pass";

  const pid_t watchdog = childOf(manager.pid());
  ASSERT_GT(watchdog, 0);
  ASSERT_EQ(kill(watchdog, SIGTERM), 0);
  EXPECT_EQ(notifications.Receive(), "STOPPING=1\nSTATUS=Stopping");
  EXPECT_EQ(notifications.Receive(), "STATUS=Stopped");
  EXPECT_TRUE(machine.RunningTrays().empty()) << "Stopped was reported before the tray ended";
  EXPECT_EQ(manager.Wait(), 0);
  for (const pid_t left : machine.RunningTrays()) kill(left, SIGKILL);
}

}  // namespace
}  // namespace watchdog::testing
