#pragma once

#include <optional>
#include <string>

#include "engine/process.h"
#include "platform/system.h"

namespace watchdog {

// An active session, which starts the tray application as its user. The
// user's token is read on first use and lives as long as the session value,
// which the engine keeps for one pass.
class userSession final : public processCreator {
 public:
  userSession(std::string sessionID, const platform::SessionSystem& system);

  Result<std::unique_ptr<processStatusKiller>> CreateProcess(const std::string& command,
                                                             const std::vector<std::string>& args,
                                                             const EnvironmentVariables& envVars) override;
  Attrs LogAttributes() const override;
  Result<std::string> UserID() override;

  // Reads the token and the user ID unless they are held already.
  MaybeError getUserToken();

 private:
  std::string sessionID_;
  const platform::SessionSystem& system_;
  std::optional<platform::UserToken> userToken_;
  std::string sid_;
};

}  // namespace watchdog
