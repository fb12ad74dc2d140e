#include "config/paths.h"

namespace watchdog::config {

// The kernel's link to the running program, which reaches its file even when
// the program was started through a link of its own or under another name.
std::string OwnExecutable() {
  return "/proc/self/exe";
}

}  // namespace watchdog::config
