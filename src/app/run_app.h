#pragma once

#include "app/runtime.h"

namespace corvane::app {

// The program after the argument test: logging, the disable flag, the start-up
// task on `runtime`, then the desktop application on the calling (main)
// thread. Returns only when the disable flag is present; otherwise the
// process ends here, with the event loop's exit code or status 101.
void run_app(Runtime& runtime);

}  // namespace corvane::app
