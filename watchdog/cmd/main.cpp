// The watchdog's process entry.

#include "cmd/command.h"
#include "config/paths.h"
#include "engine/process_watchdog.h"
#include "service/process_facts.h"
#include "service/service.h"
#include "service/service_linux.h"

int main(int argc, char** argv) {
  watchdog::service::PrepareProcess();
  (void)watchdog::config::ProcessPaths();
  watchdog::service::StartUp({watchdog::service::LinuxSystem()}, watchdog::service::RunsAsServiceHere());
  // Execute reads the command line and returns the exit status, using NewProcessWatchdog to build
  // the engine when the service itself runs.
  return watchdog::cmd::Execute(argc, argv, watchdog::NewProcessWatchdog);
}
