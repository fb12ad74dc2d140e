#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/logger.h"
#include "base/result.h"

// What the engine asks of the operating system: the interfaces that the
// platform's sessions and tray processes implement.

namespace watchdog {

// A tray process that runs or ran.
class processStatusKiller {
 public:
  virtual ~processStatusKiller() = default;

  virtual bool IsDead(const Context& ctx) = 0;
  virtual MaybeError Kill(const Context& ctx) = 0;
  // `process_id` and, when the owner is known, `user_id`.
  virtual Attrs LogAttributes() const = 0;
  virtual std::uint32_t PID() const = 0;
  // The user ID of the owner.
  virtual Result<std::string> UserID(const Context& ctx) = 0;
};

using EnvironmentVariables = std::map<std::string, std::string>;

// An active session in which the tray application can be started.
class processCreator {
 public:
  virtual ~processCreator() = default;

  virtual Result<std::unique_ptr<processStatusKiller>> CreateProcess(const std::string& command,
                                                                     const std::vector<std::string>& args,
                                                                     const EnvironmentVariables& envVars) = 0;
  virtual Attrs LogAttributes() const = 0;
  // The user ID of the session's user.
  virtual Result<std::string> UserID() = 0;
};

// Asked at every pass whether the tray application must not run.
class MonitoredResource {
 public:
  virtual ~MonitoredResource() = default;
  virtual bool IsDisabled(const Context& ctx) = 0;
};

using Processes = std::vector<std::unique_ptr<processStatusKiller>>;
using Sessions = std::vector<std::unique_ptr<processCreator>>;

// Lists the running processes whose image name equals `name` exactly.
using ProcessFinder = std::function<Result<Processes>(const Context& ctx, const std::string& name)>;

// Lists the active sessions.
using SessionSource = std::function<Result<Sessions>()>;

}  // namespace watchdog
