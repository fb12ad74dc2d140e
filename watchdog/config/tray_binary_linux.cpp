#include "config/paths.h"

namespace watchdog::config {

// Without an extension, so that the default tray path and the process finder's
// exact file-name match agree.
const std::string_view TrayBinary = "corvane-ui";

}  // namespace watchdog::config
