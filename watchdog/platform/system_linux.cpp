/*
 * Binds the session and process seams to this machine. Each Linux class forwards its calls to the
 * matching platform function, and SystemSessions and SystemProcesses each hand out one
 * function-local static instance, built on first call. Only LinuxSessions holds state: the object
 * from MakeSystemLogind, made with the instance and used to find graphical sessions.
 */
#include "platform/logind.h"
#include "platform/process_launcher.h"
#include "platform/system.h"

namespace watchdog::platform {

namespace {

class LinuxSessions final : public SessionSystem {
 public:
  Result<std::vector<std::string>> ActiveSessionIDs() const override {
    auto sessions = FindGraphicalSessions(*logind_);
    if (!sessions.Ok()) return sessions.Err();
    std::vector<std::string> ids;
    // Only the IDs are passed on; the rest of each found session is dropped.
    for (const auto& session : sessions.Value()) ids.push_back(session.id);
    return ids;
  }

  Result<SessionToken> QueryUserToken(const std::string& session_id) const override {
    return QuerySessionToken(session_id);
  }

  Result<std::optional<UserAccount>> LookUpAccount(std::uint32_t uid) const override {
    // The platform:: qualifier is needed: unqualified, the name would find this member and call it
    // recursively; the same holds for the forwarding calls below.
    return platform::LookUpAccount(uid);
  }

  Result<std::unique_ptr<ProcessHandle>> StartAsUser(const UserToken& token, const std::string& path,
                                                     const std::vector<std::string>& args,
                                                     const Environment& environment) const override {
    return platform::StartAsUser(token, path, args, environment);
  }

 private:
  std::unique_ptr<Logind> logind_ = MakeSystemLogind();
};

class LinuxProcesses final : public ProcessSystem {
 public:
  std::variant<ProcessSnapshot, SnapshotError> SnapshotTrayProcesses(
      const TrayExecutable& tray) const override {
    return platform::SnapshotTrayProcesses(tray);
  }

  Result<std::unique_ptr<ProcessHandle>> OpenProcess(std::uint32_t pid) const override {
    return platform::OpenProcess(pid);
  }

  std::uint32_t OwnProcessID() const override { return platform::OwnProcessID(); }

  void ReapEndedChildren() const override { platform::ReapEndedChildren(); }
};

}  // namespace

const SessionSystem& SystemSessions() {
  // Built on first call with thread-safe initialization, it lives until program exit, so the
  // reference stays valid.
  static const LinuxSessions sessions;
  return sessions;
}

const ProcessSystem& SystemProcesses() {
  static const LinuxProcesses processes;
  return processes;
}

}  // namespace watchdog::platform
