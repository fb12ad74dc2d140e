#include "sessions/find_processes_by_name.h"

#include <filesystem>

#include "base/logging_context.h"
#include "sessions/existing_process.h"
#include "sessions/log_attrs.h"

namespace watchdog {

namespace {

Error snapshotError(const platform::SnapshotError& failure) {
  switch (failure.step) {
    case platform::SnapshotStep::first:
      return Wrap("failed to get first process from Process32First", failure.cause);
    case platform::SnapshotStep::next:
      return Wrap("failed to get next process from Process32Next", failure.cause);
    case platform::SnapshotStep::open:
      break;
  }
  return Wrap("failed to create toolhelp32 snapshot", failure.cause);
}

// The process `pid` held open, unless it ended since the snapshot or its ID
// now names another program.
std::unique_ptr<platform::ProcessHandle> openTray(const platform::ProcessSystem& system, std::uint32_t pid,
                                                  const platform::TrayExecutable& tray) {
  auto process = system.OpenProcess(pid);
  if (!process.Ok()) return nullptr;
  auto executable = process.Value()->ExecutablePath();
  if (!executable.Ok() || !tray.Matches(executable.Value())) return nullptr;
  return std::move(process).Value();
}

// The file that `trayPath` leads to through any symbolic links; empty when
// it cannot be resolved (then the name alone recognises a tray).
std::string realFile(const std::string& trayPath) {
  std::error_code error;
  auto file = std::filesystem::canonical(trayPath, error);
  return error ? std::string() : file.string();
}

}  // namespace

Result<Processes> findProcessesByName(const Context& ctx, const platform::TrayExecutable& tray,
                                      const platform::ProcessSystem& system) {
  // Once a pass: a tray that the engine stopped tracking and that ended since
  // would otherwise stay a zombie.
  system.ReapEndedChildren();
  auto scan = system.SnapshotTrayProcesses(tray);
  if (const auto* failure = std::get_if<platform::SnapshotError>(&scan)) return snapshotError(*failure);
  const auto& snapshot = std::get<platform::ProcessSnapshot>(scan);
  if (snapshot.close_error) {
    logging::FromContext(ctx).Error("failed to close the snapshot handler for CreateToolhelp32Snapshot",
                                    {logAttrReason(*snapshot.close_error)});
  }
  Processes processes;
  // Whatever the tray path names, the watchdog never tracks, and so never
  // kills, itself.
  const std::uint32_t own_pid = system.OwnProcessID();
  for (const auto pid : snapshot.pids) {
    if (pid == own_pid) continue;
    if (auto process = openTray(system, pid, tray)) {
      processes.push_back(std::make_unique<existingProcess>(std::move(process)));
    }
  }
  return processes;
}

Result<Processes> findProcessesByName(const Context& ctx, const std::string& name,
                                      const std::string& trayPath) {
  // Resolved at each pass: an update may point the link at another file.
  const platform::TrayExecutable tray{name, realFile(trayPath)};
  return findProcessesByName(ctx, tray, platform::SystemProcesses());
}

}  // namespace watchdog
