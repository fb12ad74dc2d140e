#pragma once

#include <string>

#include "host/page_caller.h"

namespace corvane::host {

struct AppState;

// What the signal handlers of one window's web view need to know of it; the
// view owns it.
struct WindowPage {
  AppState* app;
  std::string label;
  std::string first_page;
  // Only the script injected into the main frame knows it (see page_caller.h).
  std::string caller_key = new_caller_key();
};

}  // namespace corvane::host
