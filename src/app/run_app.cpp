#include "app/run_app.h"

#include "app/process_end.h"
#include "logging/init_logging.h"
#include "logging/log.h"

namespace corvane::app {

void run_app(Runtime&) {
  if (auto initialized = logging::init_logging(); !initialized)
    fatal_startup_error(fmt::format("Failed to initialize logging: {}", initialized.error()));
  LOG_INFO("tessary_lib", "Logging initialized");
  LOG_INFO("tessary_lib", "Starting corvane-ui, version: 2.0.0");
}

}  // namespace corvane::app
