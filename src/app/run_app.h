#pragma once

#include "app/runtime.h"

namespace corvane::app {

// The program's life after the argument test: logging, then start-up on
// `runtime`. Returns only when there is nothing (more) to run.
void run_app(Runtime& runtime);

}  // namespace corvane::app
