/*
 * Writes the version line only when a parent console exists; the process ends with status 0 either
 * way.
 */
#include "app/print_version.h"

#include <fmt/format.h>

#include "app/process_end.h"
#include "app/version.h"
#include "platform/console.h"

namespace corvane::app {

void print_version() {
  if (platform::has_parent_console())
    platform::write_standard_output(fmt::format("Agent tray version: {}\n", kVersion));
  end_process(0);
}

}  // namespace corvane::app
