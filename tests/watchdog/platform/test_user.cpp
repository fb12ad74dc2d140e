/*
 * Creates, for one test's lifetime, an account with its own primary group and a supplementary
 * group through the shell's groupadd and useradd, then reads their IDs; the destructor deletes the
 * user before its groups. Names join the process ID and a counter so tests in parallel or in
 * sequence do not clash.
 */
#include "test_user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace watchdog::testing {

namespace {

bool tryRun(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void run(const std::string& command) {
  if (!tryRun(command)) throw std::runtime_error("failed: " + command);
}

std::string uniqueName() {
  static std::atomic<int> counter{0};
  return "wdt" + std::to_string(getpid()) + "x" + std::to_string(counter++);
}

}  // namespace

TestUser::TestUser() : name_(uniqueName()) {
  run("groupadd " + name_);
  run("groupadd " + name_ + "s");
  run("useradd -M -N -d /nonexistent/" + name_ + " -s /usr/sbin/nologin -g " + name_ + " -G " + name_ + "s " +
      name_);
  const passwd* user = getpwnam(name_.c_str());
  const group* supplementary = getgrnam((name_ + "s").c_str());
  if (user == nullptr || supplementary == nullptr) throw std::runtime_error("test user not found: " + name_);
  uid_ = user->pw_uid;
  gid_ = user->pw_gid;
  supplementary_gid_ = supplementary->gr_gid;
}

TestUser::~TestUser() {
  // Best effort: a leftover account must not fail the test that made it.
  tryRun("userdel " + name_);
  tryRun("groupdel " + name_ + "s");
  tryRun("groupdel " + name_);
}

}  // namespace watchdog::testing
