#include "app/process_end.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

// Defined only when LeakSanitizer is linked in, as in the sanitizer build.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace corvane::app {

bool checks_for_leaks_at_end() {
  return __lsan_do_leak_check != nullptr;
}

void end_process(int status) {
  std::fflush(nullptr);
  // quick_exit skips the exit handler in which LeakSanitizer would check.
  if (checks_for_leaks_at_end()) __lsan_do_leak_check();
  std::quick_exit(status);
}

void fatal_startup_error(std::string_view message) {
  platform::write_standard_error(fmt::format("{}\n", message));
  end_process(101);
}

}  // namespace corvane::app
