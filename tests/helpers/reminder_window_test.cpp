/*
 * Checks show_reminder_window against a fake 1920 x 1080 desktop whose tray icon's top is at 1040.
 * Each table case breaks one step of the fake window and states which calls reach it and which
 * error lines are logged under the handler target. A separate test removes the window altogether
 * and expects one error and no monitor lookup.
 */
#include "helpers/reminder_window.h"

#include <gtest/gtest.h>

#include <functional>

#include "fakes.h"
#include "support/log_capture.h"

namespace corvane::helpers {
namespace {

using testing::error;
using testing::FakeDesktop;
using testing::LogCapture;
using testing::LogLine;

constexpr auto kTarget = "tessary_lib::frontend::handlers";

struct ReminderCase {
  std::string_view name;
  std::function<void(FakeDesktop&)> prepare;
  std::vector<std::string> calls;
  std::vector<LogLine> log;
};

// The window goes to the positioner's usual 1570,618. A failed position change stops before show
// and focus, while a failed show still goes on to focus; each failure logs its own line.
const ReminderCase kReminderCases[] = {
    {"placed by its outer size, shown and focused",
     [](FakeDesktop&) {},
     {"position 1570,618", "show", "focus"},
     {}},
    {"failed position change: neither shown nor focused",
     [](FakeDesktop& d) { d.main->position_answer = Error("off screen"); },
     {"position 1570,618"},
     {error(kTarget, "Failed to set window position: off screen")}},
    {"failed show: still focused",
     [](FakeDesktop& d) { d.main->show_answer = Error("unmapped"); },
     {"position 1570,618", "show", "focus"},
     {error(kTarget, "Failed to show window: unmapped")}},
    {"failed focus",
     [](FakeDesktop& d) { d.main->focus_answer = Error("refused"); },
     {"position 1570,618", "show", "focus"},
     {error(kTarget, "Failed to set focus to window: refused")}},
};

TEST(ReminderWindow, PlacesThenShowsThenFocuses) {
  for (const auto& c : kReminderCases) {
    SCOPED_TRACE(c.name);
    auto desktop = FakeDesktop::with_monitor({0, 0, 1920, 1080, 1.0, {}}, 1040);
    // The case's breakage is applied before the capture, so only lines from show_reminder_window
    // are compared.
    c.prepare(desktop);
    const LogCapture log;

    show_reminder_window(desktop);

    EXPECT_EQ(desktop.main->calls(), c.calls);
    EXPECT_EQ(log.lines(kTarget), c.log);
  }
}

TEST(ReminderWindow, WithoutTheWindowDoesNothingElse) {
  auto desktop = FakeDesktop::with_monitor({0, 0, 1920, 1080, 1.0, {}}, 1040);
  desktop.main = nullptr;
  const LogCapture log;
  show_reminder_window(desktop);
  EXPECT_EQ(log.lines(), std::vector{error(kTarget, "Failed to get window")});
  // Without a window nothing else is asked, not even the monitor lookup that asked_points records.
  EXPECT_TRUE(desktop.asked_points.empty());
}

}  // namespace
}  // namespace corvane::helpers
