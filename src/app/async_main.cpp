/*
 * print_version never returns, so run_app runs only when the arguments are not a version query.
 */
#include "app/async_main.h"

#include "app/arguments.h"
#include "app/print_version.h"
#include "app/run_app.h"

namespace corvane::app {

void async_main(std::span<const std::string_view> arguments, Runtime& runtime) {
  if (asks_for_version(arguments)) print_version();
  run_app(runtime);
}

}  // namespace corvane::app
