/*
 * Stores a Logger in a Context under contextKey and reads it back, falling back to the default
 * logger when none is stored or the stored value is not a Logger.
 */
#include "base/logging_context.h"

namespace watchdog::logging {

Context InjectContext(const Context& ctx, Logger logger) {
  return ctx.WithValue<contextKey>(std::move(logger));
}

Logger FromContext(const Context& ctx) {
  if (const std::any* value = ctx.Value<contextKey>()) {
    if (const auto* logger = std::any_cast<Logger>(value)) return *logger;
  }
  return DefaultLogger();
}

}  // namespace watchdog::logging
