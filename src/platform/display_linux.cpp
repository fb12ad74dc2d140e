#include <gdk/gdk.h>

#include <future>

#include "platform/display.h"

namespace corvane::platform {
namespace {

constexpr double kDefaultPixelsPerInch = 96.0;

double read_screen_resolution() {
  GdkScreen* screen = gdk_screen_get_default();
  const double resolution = screen ? gdk_screen_get_resolution(screen) : -1.0;
  return resolution > 0.0 ? resolution : kDefaultPixelsPerInch;
}

class ScreenResolution final : public Display {
 public:
  double pixels_per_inch() const override {
    // GDK belongs to the thread that runs the main loop. When no thread runs it
    // (or this one does), read directly; otherwise hand the read to that thread.
    GMainContext* context = g_main_context_default();
    if (g_main_context_acquire(context)) {
      const double resolution = read_screen_resolution();
      g_main_context_release(context);
      return resolution;
    }
    std::promise<double> answer;
    auto result = answer.get_future();
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
          static_cast<std::promise<double>*>(data)->set_value(read_screen_resolution());
          return G_SOURCE_REMOVE;
        },
        &answer);
    return result.get();
  }
};

}  // namespace

std::unique_ptr<Display> make_system_display() {
  return std::make_unique<ScreenResolution>();
}

}  // namespace corvane::platform
