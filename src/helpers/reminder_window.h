#pragma once

#include "helpers/desktop.h"

namespace corvane::helpers {

// Places window main, shows it and gives it the focus. A failed placement
// leaves the window as it was; a failed show still tries the focus. Failures
// are logged.
void show_reminder_window(const Desktop& desktop);

}  // namespace corvane::helpers
