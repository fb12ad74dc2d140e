#pragma once

#include <cstddef>

namespace corvane::testing {

// The bytes this process holds allocated on the heap now, as its allocator
// counts them (the sanitizers' own under a sanitizer build): live memory,
// without what the allocator keeps cached or what a sanitizer quarantines.
std::size_t heap_bytes_in_use();

}  // namespace corvane::testing
