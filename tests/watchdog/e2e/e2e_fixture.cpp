/*
 * Builds the root-only test machine and the /proc scans the end-to-end tests use to watch trays.
 * Options hands the watchdog the tray path, program-files folder, session user and registry;
 * RunningTrays finds live tray processes by executable and real uid, and the Wait helpers poll it
 * every 20 ms for up to kWithinOnePass.
 */
#include "e2e_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace watchdog::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns true as soon as done() holds, false once a failed check falls past the deadline; with
// kPass at 1000 ms a one-pass wait gives up after 1900 ms.
template <class Check>
bool waitUntil(Check done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

// tray_ is built from programFiles_, which works because programFiles_ is declared before it; the
// permissions let group and others read and enter the folder.
E2EMachine::E2EMachine() : tray_(programFiles_.path() / "Velmora" / ("wde2e" + std::to_string(getpid()))) {
  fs::permissions(programFiles_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  registry_.Write(R"(SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType)", "sz:Client\n");
}

E2EMachine::~E2EMachine() {
  for (const pid_t tray : RunningTrays()) kill(tray, SIGKILL);
}

ChildProcess::Options E2EMachine::Options() const {
  ChildProcess::Options options;
  options.args = {"--tray-path", tray_.path().string()};
  options.env = {"PATH=/usr/bin:/bin", "PROGRAMFILES=" + programFiles_.path().string(),
                 std::string(e2e::kSessionUserVariable) + "=" + user_.name(),
                 std::string(e2e::kRegistryVariable) + "=" + registry_.path().string()};
  return options;
}

std::vector<pid_t> E2EMachine::RunningTrays() const {
  std::vector<pid_t> pids;
  // The trailing tab anchors the real uid, the first field of the Uid line, so uid 100 does not
  // match a line starting 1001.
  const std::string uid = std::to_string(user_.uid()) + "\t";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // The executable, not the name: a tray started through a link is named
    // as the link.
    std::error_code unreadable;
    // An unreadable link yields an empty path, so vanished or inaccessible processes are skipped.
    if (fs::read_symlink(entry.path() / "exe", unreadable) != tray_.path()) continue;
    std::ifstream status(entry.path() / "status");
    std::string line, state, uids;
    while (std::getline(status, line)) {
      const auto value = [&line](std::size_t from) {
        return line.substr(line.find_first_not_of(" \t", from));
      };
      if (line.rfind("State:", 0) == 0) state = value(6).substr(0, 1);
      if (line.rfind("Uid:", 0) == 0) uids = value(4);
    }
    // State keeps only its letter, e.g. "S" from "S (sleeping)"; zombies (Z) and dead tasks (X)
    // are left out.
    if (state != "Z" && state != "X" && uids.rfind(uid, 0) == 0) {
      pids.push_back(static_cast<pid_t>(std::stol(pid)));
    }
  }
  return pids;
}

std::optional<pid_t> E2EMachine::WaitForTray(pid_t previous) const {
  std::optional<pid_t> found;
  waitUntil(
      [&] {
        const auto pids = RunningTrays();
        // Two trays at once keep it waiting; the default previous of 0 matches no process.
        if (pids.size() == 1 && pids[0] != previous) found = pids[0];
        return found.has_value();
      },
      kWithinOnePass);
  return found;
}

bool E2EMachine::WaitForNoTray() const {
  return waitUntil([&] { return RunningTrays().empty(); }, kWithinOnePass);
}

std::optional<pid_t> E2EMachine::KillAndWaitForRestarts(pid_t tray, int times) const {
  std::optional<pid_t> last = tray;
  // Stops early once a replacement is not seen, leaving last empty.
  for (int restart = 0; restart < times && last; ++restart) {
    kill(*last, SIGKILL);
    last = WaitForTray(*last);
  }
  return last;
}

}  // namespace watchdog::testing
