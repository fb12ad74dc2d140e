#pragma once

#include <string_view>

namespace corvane::host {

enum class Frame { main, sub };

// Whether a frame of the app's page may open `target`: the main frame stays on
// the app's origin; a subframe may also hold an empty document.
bool may_open(std::string_view target, Frame frame);

}  // namespace corvane::host
