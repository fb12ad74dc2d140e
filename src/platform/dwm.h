#pragma once

#include <cstdint>
#include <memory>

#include "base/result.h"

namespace corvane::platform {

// The desktop window manager's colorization colour.
class Dwm {
 public:
  virtual ~Dwm() = default;

  // The colour as 0xAARRGGBB.
  virtual Result<std::uint32_t> colorization_colour() const = 0;
};

std::unique_ptr<Dwm> make_system_dwm();

}  // namespace corvane::platform
