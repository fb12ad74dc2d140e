#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"

namespace corvane::platform {

// Runs `body` on a new thread with a stack of `stack_bytes` and the given
// name (at most 15 characters are kept), and waits for it to end.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                      std::function<void()> body);

}  // namespace corvane::platform
