/*
 * The colorization colour is never available here: the single implementation always returns an
 * error, and each make_system_dwm call returns a new instance.
 */
#include "platform/dwm.h"

namespace corvane::platform {
namespace {

class UnavailableDwm final : public Dwm {
 public:
  Result<std::uint32_t> colorization_colour() const override {
    return Error("the window manager's colorization colour is not available on Linux");
  }
};

}  // namespace

std::unique_ptr<Dwm> make_system_dwm() {
  return std::make_unique<UnavailableDwm>();
}

}  // namespace corvane::platform
