#pragma once

#include "base/result.h"
#include "config/app_context.h"

namespace corvane::config {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Builds the application context on a thread of its own with an 8 MiB stack
// and hands it back. Fails with "unable to create thread with 8MiB stack" when
// the thread cannot start, or when building failed on that thread.
Result<AppContext> build_context_on_thread();

}  // namespace corvane::config
