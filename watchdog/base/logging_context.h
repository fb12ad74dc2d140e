#pragma once

#include "base/context.h"
#include "base/logger.h"

namespace watchdog::logging {

// The key under which a context carries its logger.
struct contextKey {};

// A child of `ctx` that carries `logger`.
Context InjectContext(const Context& ctx, Logger logger);

// The logger that `ctx` carries, else the process default logger.
Logger FromContext(const Context& ctx);

}  // namespace watchdog::logging
