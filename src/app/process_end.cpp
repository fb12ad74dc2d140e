#include "app/process_end.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace corvane::app {

void end_process(int status) {
  std::fflush(nullptr);
  std::quick_exit(status);
}

void fatal_startup_error(std::string_view message) {
  platform::write_standard_error(fmt::format("{}\n", message));
  end_process(101);
}

}  // namespace corvane::app
