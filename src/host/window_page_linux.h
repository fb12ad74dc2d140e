#pragma once

#include <string>

namespace corvane::host {

struct AppState;

// What the signal handlers of one window's web view need to know of it; the
// view owns it.
struct WindowPage {
  AppState* app;
  std::string label;
  std::string first_page;
};

}  // namespace corvane::host
