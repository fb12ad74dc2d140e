#pragma once

#include <memory>

namespace corvane::platform {

class Display {
 public:
  virtual ~Display() = default;

  // The screen's logical pixels per inch; 96 when unknown.
  virtual double pixels_per_inch() const = 0;
};

std::unique_ptr<Display> make_system_display();

}  // namespace corvane::platform
