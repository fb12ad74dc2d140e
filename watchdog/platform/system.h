#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/process_handle.h"
#include "platform/process_snapshot.h"
#include "platform/user_token.h"

namespace watchdog::platform {

// The session calls that the watchdog's sessions make, behind one seam so that
// their logic can be exercised with a fake.
class SessionSystem {
 public:
  virtual ~SessionSystem() = default;

  // The IDs of the sessions where a user works at a seat's graphical desktop.
  virtual Result<std::vector<std::string>> ActiveSessionIDs() const = 0;
  virtual Result<SessionToken> QueryUserToken(const std::string& session_id) const = 0;
  virtual Result<std::optional<UserAccount>> LookUpAccount(std::uint32_t uid) const = 0;
  virtual Result<std::unique_ptr<ProcessHandle>> StartAsUser(const UserToken& token, const std::string& path,
                                                             const std::vector<std::string>& args,
                                                             const Environment& environment) const = 0;
};

// The process calls that the watchdog's tray processes make.
class ProcessSystem {
 public:
  virtual ~ProcessSystem() = default;

  virtual std::variant<ProcessSnapshot, SnapshotError> SnapshotTrayProcesses(
      const TrayExecutable& tray) const = 0;
  virtual Result<std::unique_ptr<ProcessHandle>> OpenProcess(std::uint32_t pid) const = 0;
  // See platform::OwnProcessID.
  virtual std::uint32_t OwnProcessID() const = 0;
  // See platform::ReapEndedChildren.
  virtual void ReapEndedChildren() const = 0;
};

// This machine's, living for the whole process.
const SessionSystem& SystemSessions();
const ProcessSystem& SystemProcesses();

}  // namespace watchdog::platform
