#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "engine/process_watchdog.h"
#include "service/service.h"

namespace watchdog::cmd {

// Builds the engine for a tray path: NewProcessWatchdog in the program, an
// engine over fakes in tests.
using EngineBuilder = std::function<std::unique_ptr<processWatchdog>(
    std::string cmd, std::shared_ptr<MonitoredResource> resource,
    const std::vector<WatchdogOption>& options)>;

// The service program: Start runs one engine on a task of its own, Stop
// cancels it and waits until the engine has stopped every tray process it
// tracks. Neither fails.
class program final : public service::Interface {
 public:
  explicit program(EngineBuilder build) : build_(std::move(build)) {}
  ~program() override;
  program(const program&) = delete;
  program& operator=(const program&) = delete;

  MaybeError Start(service::Service& s) override;
  MaybeError Stop(service::Service& s) override;

  // Builds the engine and runs it until `ctx` ends.
  void run(const Context& ctx);

 private:
  EngineBuilder build_;
  CancelFunc cancelFunc;
  std::thread runTask_;  // joined: the completion signal of run
};

}  // namespace watchdog::cmd
