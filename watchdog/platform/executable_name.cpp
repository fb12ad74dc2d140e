#include "platform/process_handle.h"

namespace watchdog::platform {

std::string_view ExecutableFileName(std::string_view link_target) {
  static constexpr std::string_view kDeletedMark = " (deleted)";
  if (link_target.ends_with(kDeletedMark)) link_target.remove_suffix(kDeletedMark.size());
  const auto slash = link_target.rfind('/');
  return slash == std::string_view::npos ? link_target : link_target.substr(slash + 1);
}

}  // namespace watchdog::platform
