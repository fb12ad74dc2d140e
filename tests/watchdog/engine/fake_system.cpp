/*
 * Fakes a machine for the watchdog engine. Finder, Sessions and Resource hand the engine callables
 * or objects that hold a shared_ptr back to this FakeSystem, so each fake they create reads and
 * changes one shared, mutex-guarded state. Tests set that state up with AddSession, AddRunning,
 * End, FailKill and the Fail/Set methods, then read back Actions, Listings and Alive. Processes
 * the engine starts and processes added by AddRunning draw pids from the same counter.
 */
#include "fake_system.h"

#include <fmt/format.h>

namespace watchdog::testing {

// A handle on one entry of processes_. Every call looks the pid up again, so a later End or
// FailKill on the system is seen by handles already given out.
class FakeSystem::FakeProcess final : public processStatusKiller {
 public:
  FakeProcess(std::shared_ptr<FakeSystem> system, std::uint32_t pid, std::string known_owner)
      : system_(std::move(system)), pid_(pid), owner_(std::move(known_owner)) {}

  // Goes through Alive, which takes mutex_ itself. This method must not hold the lock, because
  // std::mutex is not recursive.
  bool IsDead(const Context&) override { return !system_->Alive(pid_); }

  MaybeError Kill(const Context&) override {
    const std::lock_guard lock(system_->mutex_);
    // The kill is recorded before the error check, so a failing kill still shows in Actions. at()
    // throws std::out_of_range for an unknown pid.
    system_->actions_.push_back(fmt::format("kill {}", pid_));
    Process& process = system_->processes_.at(pid_);
    // With kill_error set, alive stays true, so later listings still return the process.
    if (!process.kill_error.empty()) return Error(process.kill_error);
    process.alive = false;
    return std::nullopt;
  }

  Attrs LogAttributes() const override {
    Attrs attrs{Attr("process_id", pid_)};
    // owner_ is empty for finder handles until UserID succeeds, so user_id is logged only after
    // the owner was read, or at once for handles from CreateProcess.
    if (!owner_.empty()) attrs.emplace_back("user_id", owner_);
    return attrs;
  }

  std::uint32_t PID() const override { return pid_; }

  Result<std::string> UserID(const Context&) override {
    const std::lock_guard lock(system_->mutex_);
    const Process& process = system_->processes_.at(pid_);
    // An empty owner stands for an unreadable one and yields owner_error. owner_ keeps whatever it
    // held before.
    if (process.owner.empty()) return Error(process.owner_error);
    // Cached so that LogAttributes can report the owner afterwards.
    owner_ = process.owner;
    return owner_;
  }

 private:
  std::shared_ptr<FakeSystem> system_;
  std::uint32_t pid_;
  std::string owner_;
};

// Holds a copy of one Session taken when it was listed, so a later AddSession or ClearSessions
// does not change it.
class FakeSystem::FakeSession final : public processCreator {
 public:
  FakeSession(std::shared_ptr<FakeSystem> system, Session session)
      : system_(std::move(system)), session_(std::move(session)) {}

  Result<std::unique_ptr<processStatusKiller>> CreateProcess(const std::string&,
                                                             const std::vector<std::string>&,
                                                             const EnvironmentVariables&) override {
    const std::lock_guard lock(system_->mutex_);
    // Fails before a pid is drawn, so a failed start consumes no pid and records no action.
    if (!session_.create_error.empty()) return Error(session_.create_error);
    // The counter is shared with AddRunning: after one AddRunning, the first start gets 101.
    const std::uint32_t pid = system_->next_pid_++;
    system_->processes_[pid] = Process{pid, session_.user, {}, true, {}};
    system_->actions_.push_back(fmt::format("start {} {}", session_.user, pid));
    // The session's user is passed as the known owner, so this handle logs user_id without a
    // UserID call.
    return std::unique_ptr<processStatusKiller>(std::make_unique<FakeProcess>(system_, pid, session_.user));
  }

  Attrs LogAttributes() const override { return {Attr("user_id", session_.user)}; }

  Result<std::string> UserID() override {
    if (session_.user.empty()) return Error(session_.user_error);
    return session_.user;
  }

 private:
  std::shared_ptr<FakeSystem> system_;
  Session session_;
};

class FakeSystem::FakeResource final : public MonitoredResource {
 public:
  explicit FakeResource(std::shared_ptr<FakeSystem> system) : system_(std::move(system)) {}
  bool IsDisabled(const Context&) override {
    const std::lock_guard lock(system_->mutex_);
    return system_->disabled_;
  }

 private:
  std::shared_ptr<FakeSystem> system_;
};

void FakeSystem::AddSession(std::string user, std::string user_error, std::string create_error) {
  const std::lock_guard lock(mutex_);
  // Sessions are listed in insertion order, and duplicates are kept.
  sessions_.push_back(Session{std::move(user), std::move(user_error), std::move(create_error)});
}

void FakeSystem::ClearSessions() {
  const std::lock_guard lock(mutex_);
  sessions_.clear();
}

std::uint32_t FakeSystem::AddRunning(std::string owner, std::string owner_error) {
  const std::lock_guard lock(mutex_);
  // Records nothing in Actions, since the engine did not start this process.
  const std::uint32_t pid = next_pid_++;
  processes_[pid] = Process{pid, std::move(owner), std::move(owner_error), true, {}};
  return pid;
}

void FakeSystem::End(std::uint32_t pid) {
  const std::lock_guard lock(mutex_);
  // at() requires a pid returned by AddRunning or by an earlier start.
  processes_.at(pid).alive = false;
}

void FakeSystem::FailKill(std::uint32_t pid, std::string error) {
  const std::lock_guard lock(mutex_);
  processes_.at(pid).kill_error = std::move(error);
}

void FakeSystem::SetDisabled(bool disabled) {
  const std::lock_guard lock(mutex_);
  disabled_ = disabled;
}

void FakeSystem::FailFinder(std::string error) {
  const std::lock_guard lock(mutex_);
  finder_error_ = std::move(error);
}

void FakeSystem::FailSessions(std::string error) {
  const std::lock_guard lock(mutex_);
  sessions_error_ = std::move(error);
}

void FakeSystem::DuringNextListing(std::function<void()> action) {
  const std::lock_guard lock(mutex_);
  // Replaces any action still pending.
  during_listing_ = std::move(action);
}

int FakeSystem::Listings() const {
  const std::lock_guard lock(mutex_);
  return listings_;
}

std::vector<std::string> FakeSystem::Actions() const {
  const std::lock_guard lock(mutex_);
  return actions_;
}

bool FakeSystem::Alive(std::uint32_t pid) const {
  const std::lock_guard lock(mutex_);
  return processes_.at(pid).alive;
}

ProcessFinder FakeSystem::Finder() {
  // Every call counts as a listing, even one that then fails.
  return [system = shared_from_this()](const Context&, const std::string&) -> Result<Processes> {
    std::function<void()> action;
    {
      const std::lock_guard lock(system->mutex_);
      ++system->listings_;
      // std::exchange takes the action out and clears the slot, so it runs at most once.
      action = std::exchange(system->during_listing_, nullptr);
    }
    // Runs without the lock, so the action can call back into the system or advance a clock
    // without deadlocking.
    if (action) action();
    const std::lock_guard lock(system->mutex_);
    // Read after the action, so an action that calls FailFinder already affects this listing.
    if (!system->finder_error_.empty()) return Error(system->finder_error_);
    Processes listed;
    for (const auto& [pid, process] : system->processes_) {
      // Lists only live processes, in ascending pid order. The handles have no known owner, so the
      // engine has to call UserID.
      if (process.alive) listed.push_back(std::make_unique<FakeProcess>(system, pid, std::string()));
    }
    return listed;
  };
}

SessionSource FakeSystem::Sessions() {
  return [system = shared_from_this()]() -> Result<watchdog::Sessions> {
    const std::lock_guard lock(system->mutex_);
    // With this error set, no session is returned at all.
    if (!system->sessions_error_.empty()) return Error(system->sessions_error_);
    watchdog::Sessions listed;
    for (const auto& session : system->sessions_)
      listed.push_back(std::make_unique<FakeSession>(system, session));
    return listed;
  };
}

std::shared_ptr<MonitoredResource> FakeSystem::Resource() {
  // shared_from_this needs the system to be owned by a shared_ptr already, which Make guarantees.
  return std::make_shared<FakeResource>(shared_from_this());
}

}  // namespace watchdog::testing
