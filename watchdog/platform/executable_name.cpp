/*
 * Matches a process's executable link target against the tray, either by the bare file name or,
 * when the tray's resolved file is known, by the full path. In both cases the " (deleted)" mark
 * that the kernel adds after a replaced executable is ignored.
 */
#include "platform/process_handle.h"
#include "platform/process_snapshot.h"

namespace watchdog::platform {

std::string_view ExecutableFilePath(std::string_view link_target) {
  static constexpr std::string_view kDeletedMark = " (deleted)";
  if (link_target.ends_with(kDeletedMark)) link_target.remove_suffix(kDeletedMark.size());
  return link_target;
}

std::string_view ExecutableFileName(std::string_view link_target) {
  const std::string_view path = ExecutableFilePath(link_target);
  const auto slash = path.rfind('/');
  // For example, "/opt/Velmora/corvane-ui (deleted)" gives "corvane-ui"; a target without a slash
  // is its own name.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool TrayExecutable::Matches(std::string_view link_target) const {
  // An empty file turns off the full-path comparison.
  return ExecutableFileName(link_target) == name ||
         (!file.empty() && ExecutableFilePath(link_target) == file);
}

}  // namespace watchdog::platform
