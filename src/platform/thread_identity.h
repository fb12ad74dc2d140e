#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::platform {

// Names the calling thread, for records and for debuggers. `name` must outlive
// the thread (a literal, typically).
void set_current_thread_name(std::string_view name);

// The name given to the calling thread; the main thread is named "main".
std::optional<std::string_view> current_thread_name();

// A number unique to the calling thread within the process; the main thread's is 1.
std::uint64_t current_thread_number();

}  // namespace corvane::platform
