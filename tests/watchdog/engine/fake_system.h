#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/process_watchdog.h"

namespace watchdog::testing {

// A small machine for the engine: sessions, tray processes and a disable
// flag, with a log of what the engine did to them. The engine runs on its
// own task in some tests, so every access is locked.
class FakeSystem : public std::enable_shared_from_this<FakeSystem> {
 public:
  struct Session {
    std::string user;          // empty: its user cannot be read
    std::string user_error;    // the error then
    std::string create_error;  // non-empty: starting a process fails
  };
  struct Process {
    std::uint32_t pid = 0;
    std::string owner;  // empty: the owner cannot be read
    std::string owner_error;
    bool alive = true;
    std::string kill_error;  // non-empty: Kill fails (the process keeps running)
  };

  static std::shared_ptr<FakeSystem> Make() { return std::make_shared<FakeSystem>(); }

  // A session of `user`; an empty user cannot be read (`user_error`), a
  // non-empty `create_error` makes starting a process in it fail.
  void AddSession(std::string user, std::string user_error = {}, std::string create_error = {});
  void ClearSessions();
  // A process that someone else started; returns its pid.
  std::uint32_t AddRunning(std::string owner, std::string owner_error = {});
  void End(std::uint32_t pid);
  void FailKill(std::uint32_t pid, std::string error);
  void SetDisabled(bool disabled);
  void FailFinder(std::string error);
  void FailSessions(std::string error);
  // Runs inside the next process listing (one pass), then is forgotten.
  void DuringNextListing(std::function<void()> action);

  int Listings() const;
  // What the engine did, in order: "start <user> <pid>", "kill <pid>".
  std::vector<std::string> Actions() const;
  bool Alive(std::uint32_t pid) const;

  // The engine's seams over this machine.
  ProcessFinder Finder();
  SessionSource Sessions();
  std::shared_ptr<MonitoredResource> Resource();

 private:
  class FakeProcess;
  class FakeSession;
  class FakeResource;

  mutable std::mutex mutex_;
  std::vector<Session> sessions_;
  std::map<std::uint32_t, Process> processes_;  // by pid, in start order
  std::uint32_t next_pid_ = 100;
  bool disabled_ = false;
  std::string finder_error_;
  std::string sessions_error_;
  std::function<void()> during_listing_;
  int listings_ = 0;
  std::vector<std::string> actions_;
};

}  // namespace watchdog::testing
