/*
 * Entry point: claims the standard streams, builds the worker runtime or ends with status 101,
 * then runs the program, ending with status 0 if it returns.
 */
#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "app/async_main.h"
#include "app/process_end.h"
#include "app/runtime.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  corvane::platform::claim_standard_streams();
  auto runtime = corvane::app::Runtime::create();
  if (!runtime)
    corvane::app::fatal_startup_error(fmt::format("Failed building the Runtime: {}", runtime.error()));

  const std::vector<std::string_view> arguments(argv, argv + argc);
  corvane::app::async_main(arguments, **runtime);

  (*runtime)->shut_down();
  corvane::app::end_process(0);
}
