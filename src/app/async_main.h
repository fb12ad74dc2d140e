#pragma once

#include <span>
#include <string_view>

#include "app/runtime.h"

namespace corvane::app {

// The entry body on the main thread: the version query, or the program.
void async_main(std::span<const std::string_view> arguments, Runtime& runtime);

}  // namespace corvane::app
