/*
 * Runs the engine's loop. Run checks the installation type once, then does one pass of
 * ensureProperState right away and another after each tick, and when the context ends it kills
 * whatever is tracked. A pass first brings currentPIDs up to date by dropping dead processes and
 * adopting running trays under their owner's user ID. It then either kills every tracked process,
 * if the resource is disabled, or starts a tray in each active session whose user has none.
 * currentPIDs, keyed by user ID, is the only state these steps share.
 */
#include "engine/process_watchdog.h"

#include "base/logging_context.h"

namespace watchdog {

namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

bool startsWithDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

// The drive is removed first, then trailing separators. For example, "C:\Velmora\corvane-ui.exe"
// gives "corvane-ui.exe", "dir/" gives "dir", "C:" gives ".", and "///" gives "/".
std::string lastPathElement(std::string_view path) {
  if (startsWithDrive(path)) path.remove_prefix(2);
  if (path.empty()) return ".";
  while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
  if (path.size() == 1 && isSeparator(path[0])) return std::string(path);
  const auto separator = path.find_last_of("/\\");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

// processName is derived from command, which is already initialised because it is declared before
// processName.
processWatchdog::processWatchdog(std::string cmd, std::shared_ptr<MonitoredResource> resource,
                                 ProcessFinder finder, SessionSource sessions)
    : command(std::move(cmd)),
      processName(lastPathElement(command)),
      monitoredResource(std::move(resource)),
      findProcessesByName(std::move(finder)),
      enumerateSessions(std::move(sessions)),
      registry(MachineRegistry()) {}

WatchdogOption WithEnvironmentVariables(EnvironmentVariables env) {
  return [env = std::move(env)](processWatchdog& engine) {
    // Runs after construction, so each entry goes on top of what envVars already holds.
    for (const auto& [name, value] : env) engine.envVars.insert_or_assign(name, value);
  };
}

void processWatchdog::Run(const Context& parent) {
  const Logger logger =
      logging::FromContext(parent).WithGroup("watchdog").With({Attr("binary_path", command)});
  const Context ctx = logging::InjectContext(parent, logger);
  logger.Info("starting process watchdog");
  // The do-while makes the first pass run before any wait; the loop ends when Wait returns false.
  Ticker ticker(*clock, pollInterval);

  // Checked once per Run. On an error or on Server Core, Run returns before any pass, so it
  // neither starts nor kills a tray.
  const Result<bool> should_run = shouldRun(ctx);
  if (!should_run.Ok()) {
    logger.Error("failed to check if process watchdog should run", {Attr("reason", should_run.Err())});
    return;
  }
  if (!should_run.Value()) {
    logger.Info("process watchdog is not needed on platforms where the UI doesn't run");
    return;
  }

  do {
    // A failed pass is only logged, and the next tick tries again.
    if (const MaybeError error = ensureProperState(ctx)) {
      logger.Error("failed to ensure that tessary is running", {Attr("reason", *error)});
    }
  } while (ticker.Wait(ctx));

  (void)stopActiveProcesses(ctx);
  logger.Info("monitor tessary exiting due to context canceled");
}

// Syncing first makes the kill and start decisions see trays that died or were started outside the
// engine. A sync error ends the pass before anything is killed or started.
MaybeError processWatchdog::ensureProperState(const Context& ctx) {
  if (MaybeError error = syncState(ctx)) return error;
  if (ResourceDisabled(ctx)) return stopActiveProcesses(ctx);
  return attemptToStartProcessOnActiveUsers(ctx);
}

MaybeError processWatchdog::syncState(const Context& ctx) {
  // Pruning before adopting lets a user whose tracked tray died adopt another running copy in the
  // same pass.
  pruneDeadProcesses(ctx);
  if (MaybeError error = addExistingProcess(ctx)) return Wrap("failed to check for existing process", *error);
  return std::nullopt;
}

void processWatchdog::pruneDeadProcesses(const Context& ctx) {
  // The user IDs are collected first, because erasing from the map inside the range loop would
  // invalidate its iterator.
  std::vector<std::string> dead;
  for (const auto& [user_id, process] : currentPIDs) {
    if (process->IsDead(ctx)) dead.push_back(user_id);
  }
  const Logger logger = logging::FromContext(ctx);
  for (const auto& user_id : dead) {
    logger.Info("pruning dead process", {Attr("user_id", user_id)});
    currentPIDs.erase(user_id);
  }
}

MaybeError processWatchdog::addExistingProcess(const Context& ctx) {
  Result<Processes> found = findProcessesByName(ctx, processName);
  if (!found.Ok()) return found.Err();
  const Logger logger = logging::FromContext(ctx);
  std::vector<Error> errors;
  // A process whose owner cannot be read is reported, and the others are still adopted. If one
  // untracked user has two running copies, the first one listed is adopted and the second stays
  // untracked.
  for (auto& process : found.Value()) {
    Result<std::string> user_id = process->UserID(ctx);
    if (!user_id.Ok()) {
      errors.push_back(user_id.Err());
      continue;
    }
    // A tracked process that still runs stays tracked: following another
    // copy of the user's would leave it running unsupervised.
    if (currentPIDs.contains(user_id.Value())) continue;
    logger.Info("found existing process", process->LogAttributes());
    currentPIDs.emplace(std::move(user_id).Value(), std::move(process));
  }
  if (MaybeError joined = Join(errors)) return Wrap("failed indexing 1 or more existing processes", *joined);
  return std::nullopt;
}

// A null resource counts as disabled, so an engine built without one only kills and never starts.
bool processWatchdog::ResourceDisabled(const Context& ctx) {
  return monitoredResource == nullptr || monitoredResource->IsDisabled(ctx);
}

MaybeError processWatchdog::attemptToStartProcessOnActiveUsers(const Context& ctx) {
  Result<Sessions> listed = enumerateSessions();
  if (!listed.Ok()) return listed.Err();
  const Logger logger = logging::FromContext(ctx);
  std::vector<Error> errors;
  // The filter only removes users who were tracked before this loop; users started within it are
  // caught by the check inside the loop.
  for (auto& session : filterSessions(std::move(listed).Value())) {
    Result<std::string> user_id = session->UserID();
    if (!user_id.Ok()) {
      errors.push_back(user_id.Err());
      continue;
    }
    // A user active in two sessions gets one tray: a second would be untracked.
    if (currentPIDs.contains(user_id.Value())) continue;
    Result<std::unique_ptr<processStatusKiller>> started = session->CreateProcess(command, args, envVars);
    if (!started.Ok()) {
      errors.push_back(started.Err());
      continue;
    }
    // The attributes are read before the move, because the move empties started.
    const Attrs attrs = started.Value()->LogAttributes();
    currentPIDs.insert_or_assign(std::move(user_id).Value(), std::move(started).Value());
    logger.Info("started new process", attrs);
  }
  return Join(errors);
}

// A session whose user ID cannot be read is kept, so that the loop above records that failure.
Sessions processWatchdog::filterSessions(Sessions sessions) {
  Sessions kept;
  for (auto& session : sessions) {
    const Result<std::string> user_id = session->UserID();
    if (!user_id.Ok() || !currentPIDs.contains(user_id.Value())) kept.push_back(std::move(session));
  }
  return kept;
}

// Kill failures are only logged, and the map is cleared in any case. A process that outlived its
// Kill is no longer tracked until addExistingProcess finds it again at the next pass.
MaybeError processWatchdog::stopActiveProcesses(const Context& ctx) {
  const Logger logger = logging::FromContext(ctx);
  for (const auto& [user_id, process] : currentPIDs) {
    if (const MaybeError error = process->Kill(ctx)) {
      logger.Error("failed to kill process", {Attr("user_id", user_id), Attr("error", *error)});
    } else {
      logger.Info("stopped active process", {Attr("user_id", user_id), Attr("process_id", process->PID())});
    }
  }
  currentPIDs.clear();
  return std::nullopt;
}

}  // namespace watchdog
