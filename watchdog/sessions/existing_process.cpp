/*
 * Wraps the open handle of a tracked tray process as a processStatusKiller for the engine. Status,
 * termination and owner lookups all go through the ProcessHandle. Each platform failure step
 * becomes an error with a fixed message, and an owner's user ID, once read, is kept so that log
 * attributes carry it.
 */
#include "sessions/existing_process.h"

#include <fmt/format.h>

#include "base/logging_context.h"
#include "sessions/log_attrs.h"

namespace watchdog {

namespace {

// Maps the failing step to its message; open_process, and any value outside the enumeration, falls
// through to the message for opening the process.
Error ownerError(const platform::OwnerError& failure, std::uint32_t process_id) {
  switch (failure.step) {
    case platform::OwnerStep::read_owner:
      return Wrap("getProcessToken failed to open process token", failure.cause);
    case platform::OwnerStep::missing:
      return Error(fmt::format("token user or sid for process {} is nil", process_id));
    case platform::OwnerStep::open_process:
      break;
  }
  return Wrap("getProcessToken failed to open process", failure.cause);
}

}  // namespace

existingProcess::existingProcess(std::unique_ptr<platform::ProcessHandle> process,
                                 std::optional<std::string> sid)
    : process_(std::move(process)), sid_(std::move(sid)) {}

bool existingProcess::IsDead(const Context& ctx) {
  auto ended = process_->HasEnded();
  if (!ended.Ok()) {
    logging::FromContext(ctx).Error(
        "failed to get process exit code",
        {logAttrProcessID(PID()),
         logAttrReason(Wrap("getExitCodeProcess failed to retrieve exit code", ended.Err()))});
    // A process whose state cannot be read is logged and then treated as dead.
    return true;
  }
  return ended.Value();
}

MaybeError existingProcess::Kill(const Context& ctx) {
  const auto logger = logging::FromContext(ctx).With(LogAttributes());
  const auto failure = process_->Terminate();
  if (!failure) {
    logger.Info("killed stale process", {logAttrProcessID(PID())});
    return std::nullopt;
  }
  // Only a failure at the ended step is returned; any other failure is logged as a warning and
  // reported as success, so the process is still dropped from the state.
  if (failure->step == platform::TerminateStep::ended) return Wrap("failed to open process", failure->cause);
  logger.Warn("failed to terminate process, removing from state anyways", {logAttrReason(failure->cause)});
  return std::nullopt;
}

Attrs existingProcess::LogAttributes() const {
  Attrs attrs{logAttrProcessID(PID())};
  // The user ID appears only once it is known, from the constructor or from a successful UserID.
  if (sid_) attrs.emplace_back("user_id", *sid_);
  return attrs;
}

std::uint32_t existingProcess::PID() const {
  return process_->Pid();
}

Result<std::string> existingProcess::UserID(const Context&) {
  const auto owner = process_->Owner();
  if (const auto* uid = std::get_if<std::uint32_t>(&owner)) {
    // A numeric owner is kept as decimal text, so 1000 becomes "1000"; on failure sid_ keeps
    // whatever value it had before.
    sid_ = std::to_string(*uid);
    return *sid_;
  }
  return ownerError(std::get<platform::OwnerError>(owner), PID());
}

}  // namespace watchdog
