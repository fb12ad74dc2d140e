/*
 * Starts programs as the user of one session. getUserToken queries the session's token and account
 * once and caches the token with a decimal user ID; UserID and CreateProcess call it first, so
 * later calls reuse the cache. CreateProcess rejects NUL bytes in the command, arguments or
 * environment before starting anything.
 */
#include "sessions/user_session.h"

#include <fmt/format.h>

#include <algorithm>

#include "sessions/existing_process.h"

namespace watchdog {

namespace {

bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

const Error kInvalidArgument("invalid argument");

// Returns an error naming the first entry whose name or value holds a NUL; nullopt for an empty
// map.
MaybeError checkEnvironment(const EnvironmentVariables& envVars) {
  for (const auto& [name, value] : envVars) {
    if (holdsNul(name) || holdsNul(value)) {
      return Wrap(fmt::format("failed to convert envVars({}:{}) to UTF16", name, value), kInvalidArgument);
    }
  }
  return std::nullopt;
}

}  // namespace

userSession::userSession(std::string sessionID, const platform::SessionSystem& system)
    : sessionID_(std::move(sessionID)), system_(system) {}

MaybeError userSession::getUserToken() {
  // A failed call leaves userToken_ empty, so the next call queries again.
  if (userToken_) return std::nullopt;
  auto token = system_.QueryUserToken(sessionID_);
  if (!token.Ok())
    return Wrap(fmt::format("failed to get user token for session {}", sessionID_), token.Err());
  auto account = system_.LookUpAccount(token.Value().uid);
  if (!account.Ok())
    return Wrap(fmt::format("failed to get token user for session {}", sessionID_), account.Err());
  // The lookup can succeed yet find no account, which is treated as an error.
  if (!account.Value()) return Error(fmt::format("token user or sid for session {} is nil", sessionID_));
  userToken_ = platform::UserToken{.uid = token.Value().uid,
                                   .account = std::move(*account.Value()),
                                   .desktop = std::move(token.Value().desktop)};
  // sid_ is set only with userToken_, so it stays empty until a token is read, and LogAttributes
  // then omits user_id.
  sid_ = std::to_string(userToken_->uid);
  return std::nullopt;
}

Result<std::string> userSession::UserID() {
  if (auto error = getUserToken()) return *error;
  return sid_;
}

Result<std::unique_ptr<processStatusKiller>> userSession::CreateProcess(const std::string& command,
                                                                        const std::vector<std::string>& args,
                                                                        const EnvironmentVariables& envVars) {
  if (auto error = getUserToken()) return *error;
  if (holdsNul(command) || std::ranges::any_of(args, holdsNul)) {
    return Wrap("failed to convert cmd to UTF16", kInvalidArgument);
  }
  if (auto error = checkEnvironment(envVars)) return *error;
  // The engine's entries, then what a program needs to reach the user's desktop.
  platform::Environment environment = envVars;
  // User entries are written after the engine's, so on a name clash the user value wins.
  for (auto& [name, value] : platform::UserEnvironment(*userToken_)) environment[name] = value;
  auto process = system_.StartAsUser(*userToken_, command, args, environment);
  if (!process.Ok()) return process.Err();
  return std::unique_ptr<processStatusKiller>(
      std::make_unique<existingProcess>(std::move(process).Value(), sid_));
}

Attrs userSession::LogAttributes() const {
  Attrs attrs{Attr("session_id", sessionID_)};
  if (!sid_.empty()) attrs.emplace_back("user_id", sid_);
  return attrs;
}

}  // namespace watchdog
