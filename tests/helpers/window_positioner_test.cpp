/*
 * Drives calculate_window_position through a fake desktop made of monitors, a cursor, a tray icon
 * and a main window, and checks both the returned point and every logged line. The table covers
 * tray placement, fallbacks when the tray, cursor, monitor or window cannot be read, mixed monitor
 * and window scales, and work areas smaller than the monitor. Separate tests pin PositionerError's
 * debug text, the point used for the monitor lookup, and to_pixel's rounding and clamping.
 */
#include "helpers/window_positioner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fakes.h"
#include "support/log_capture.h"

namespace corvane::helpers {
namespace {

using testing::debug;
using testing::error;
using testing::FakeDesktop;
using testing::FakeTray;
using testing::LogCapture;
using testing::LogLine;

// Every expected line carries this target; lines() is compared unfiltered, so a line under any
// other target fails the test too.
constexpr auto kTarget = "tessary_lib::helpers::window_positioner";
constexpr Monitor kFullHd{0, 0, 1920, 1080, 1.0, {}};

struct PlacementCase {
  std::string_view name;
  std::function<FakeDesktop()> desktop;
  std::optional<LogicalSize> size;
  Point position;
  std::vector<LogLine> log;
};

// A 1920 x 1080 monitor at scale 1; a nullopt tray_top builds it without a tray icon, which is why
// the "no tray icon" case logs "Failed to get tray by id".
FakeDesktop full_hd(std::optional<double> tray_top) {
  return FakeDesktop::with_monitor(kFullHd, tray_top);
}

// Baseline: x = 1920 − 340 − 10 = 1570 and y = 1040 − 412 − 10 = 618, so the window sits 10 pixels
// in from the right edge and above the icon's top. With the tray at 0 the window goes below the
// icon instead. With the icon at 1200, below the monitor, the window's bottom meets 1080 (1080 −
// 412 = 668). A 2000-wide window starts at 0.
const PlacementCase kPlacementCases[] = {
    {"above the tray icon", [] { return full_hd(1040); }, LogicalSize{340, 412}, {1570, 618}, {}},
    {"icon without a rectangle",
     [] {
       // A tray with no rectangle gives y = 548, the same as a missing tray or a failing query;
       // that is 120 above the monitor's bottom: 1080 − 412 − 120.
       auto d = full_hd(std::nullopt);
       d.tray = std::make_shared<FakeTray>(std::optional<TrayRect>());
       return d;
     },
     LogicalSize{340, 412},
     {1570, 548},
     {debug(kTarget, "No rectangle found.")}},
    {"no tray icon",
     [] { return full_hd(std::nullopt); },
     LogicalSize{340, 412},
     {1570, 548},
     {error(kTarget, "Failed to get tray by id")}},
    {"rectangle query fails",
     [] {
       auto d = full_hd(std::nullopt);
       d.tray = std::make_shared<FakeTray>(Error("not embedded"));
       return d;
     },
     LogicalSize{340, 412},
     {1570, 548},
     {error(kTarget, "An error occurred: not embedded")}},
    {"monitor and window at scale 1.5",
     [] {
       // Positions are in physical pixels at 1.5: the 510 x 600 request is 765 x 900, so x = 2880
       // − 765 − 10 = 2105 and y = 1560 − 900 − 10 = 650.
       auto d = FakeDesktop::with_monitor({0, 0, 2880, 1620, 1.5, {}}, 1560);
       d.main->scale = 1.5;
       return d;
     },
     LogicalSize{510, 600},
     {2105, 650},
     {}},
    {"monitor right of the primary",
     [] {
       // The cursor at x = 2500 picks the second monitor: 1920 + 1920 − 340 − 10 = 3490. Its right
       // neighbour at −1920 gives −1920 + 1920 − 340 − 10 = −350 in the same way.
       auto d = full_hd(1040);
       d.monitors.push_back({1920, 0, 1920, 1080, 1.0, {}});
       d.cursor = Point{2500, 100};
       return d;
     },
     LogicalSize{340, 412},
     {3490, 618},
     {}},
    {"monitor left of the primary",
     [] {
       auto d = full_hd(1040);
       d.monitors.push_back({-1920, 0, 1920, 1080, 1.0, {}});
       d.cursor = Point{-500, 100};
       return d;
     },
     LogicalSize{340, 412},
     {-350, 618},
     {}},
    {"cursor point divided by the primary's scale lands on the primary",
     [] {
       // The cursor 3000,500 divided by 1.5 is 2000,333.3, which lies inside the primary rather
       // than the monitor at 2880. The window is 510 x 618 physical, so x = 2880 − 510 − 10 =
       // 2360, and with no tray y = 1620 − 618 − 120 = 882.
       auto d = FakeDesktop::with_monitor({0, 0, 2880, 1620, 1.5, {}}, std::nullopt);
       d.monitors.push_back({2880, 0, 1920, 1080, 1.0, {}});
       d.cursor = Point{3000, 500};
       d.main->scale = 1.5;
       return d;
     },
     LogicalSize{340, 412},
     {2360, 882},
     {error(kTarget, "Failed to get tray by id")}},
    {"cursor unreadable: the point (0, 0)",
     [] {
       auto d = full_hd(1040);
       d.cursor = Error("no pointer");
       return d;
     },
     LogicalSize{340, 412},
     {1570, 618},
     {error(kTarget, "Failed to get cursor position: no pointer")}},
    {"window scale unreadable counts as 2",
     [] {
       // Scale 2 doubles the window to 680 x 824, and doubles the monitor and the tray as well:
       // 3840 − 680 − 10 = 3150 and 2080 − 824 − 10 = 1246.
       auto d = full_hd(1040);
       d.main->scale = Error("gone");
       return d;
     },
     LogicalSize{340, 412},
     {3150, 1246},
     {error(kTarget, "Failed to get window scale_factor: gone")}},
    {"window at scale 1 on a monitor at scale 2",
     [] {
       // The monitor's rectangle is divided by its scale 2 and multiplied by the window's scale 1,
       // giving back a width of 1920, a tray top of 1040 and the baseline point.
       return FakeDesktop::with_monitor({0, 0, 3840, 2160, 2.0, {}}, 2080);
     },
     LogicalSize{340, 412},
     {1570, 618},
     {}},
    {"no monitor under the cursor: the primary",
     [] {
       auto d = full_hd(1040);
       d.monitors.clear();
       return d;
     },
     LogicalSize{340, 412},
     {1570, 618},
     {debug(kTarget, "Could not get monitor from coordinates (100, 100)")}},
    {"no monitor at the scaled cursor point: its shortest decimals are logged",
     [] {
       // 2000 / 1.5 and 1000 / 1.5 are logged in their shortest round-tripping decimals; the
       // primary then gives the same 2105,650 as the scale 1.5 case.
       auto d = FakeDesktop::with_monitor({0, 0, 2880, 1620, 1.5, {}}, 1560);
       d.monitors.clear();
       d.cursor = Point{2000, 1000};
       d.main->scale = 1.5;
       return d;
     },
     LogicalSize{510, 600},
     {2105, 650},
     {debug(kTarget, "Could not get monitor from coordinates (1333.3333333333333, 666.6666666666666)")}},
    {"no monitor and no primary",
     [] { return FakeDesktop(); },
     LogicalSize{340, 412},
     {0, 0},
     {debug(kTarget, "Could not get monitor from coordinates (100, 100)"),
      debug(kTarget, "Primary monitor not found"), error(kTarget, "No primary monitor found"),
      error(kTarget, "Failed to get active monitor: NoActiveMonitor")}},
    {"no monitor and the primary unreadable",
     [] {
       FakeDesktop d;
       d.primary = Error("no screen");
       return d;
     },
     LogicalSize{340, 412},
     {0, 0},
     {debug(kTarget, "Could not get monitor from coordinates (100, 100)"),
      debug(kTarget, "Primary monitor not found: no screen"), error(kTarget, "No primary monitor found"),
      error(kTarget, "Failed to get active monitor: NoActiveMonitor")}},
    {"monitor lookup fails",
     [] {
       // A failing lookup does not fall back to the primary: the result is 0,0, and the second
       // line repeats the message in PositionerError's escaped debug form.
       auto d = full_hd(1040);
       d.monitor_lookup_answer = Error("bad \"display\"\n");
       return d;
     },
     LogicalSize{340, 412},
     {0, 0},
     {error(kTarget, "An unexpected error occurred: bad \"display\"\n"),
      error(kTarget, R"(Failed to get active monitor: Other("bad \"display\"\n"))")}},
    {"no window: the monitor is still looked up",
     [] {
       // The monitor is resolved before the window is fetched, so its debug line comes first;
       // without a window the result is 0,0.
       auto d = full_hd(1040);
       d.monitors.clear();
       d.main = nullptr;
       return d;
     },
     LogicalSize{340, 412},
     {0, 0},
     {debug(kTarget, "Could not get monitor from coordinates (100, 100)"),
      error(kTarget, "Failed to get window")}},
    {"no size given: the outer size counts unscaled",
     [] {
       // With no requested size the outer size is taken as physical pixels and not multiplied by
       // 1.5. The monitor and tray are scaled by 1.5, so 2880 − 510 − 10 = 2360 and 1560 − 618 −
       // 10 = 932.
       auto d = full_hd(1040);
       d.main->scale = 1.5;
       d.main->outer = PhysicalSize{510, 618};
       return d;
     },
     std::nullopt,
     {2360, 932},
     {}},
    {"no size given and the outer size unreadable",
     [] {
       auto d = full_hd(1040);
       d.main->outer = Error("unmapped");
       return d;
     },
     std::nullopt,
     {1, 1},
     {error(kTarget, "Failed to get window size: unmapped")}},
    {"tray at the top: below the icon", [] { return full_hd(0); }, LogicalSize{340, 412}, {1570, 34}, {}},
    {"icon below the monitor: moved up just enough",
     [] { return full_hd(1200); },
     LogicalSize{340, 412},
     {1570, 668},
     {}},
    {"taller than the room above the bottom margin",
     [] {
       // 1080 − 1000 − 120 = −40, which is held at the monitor's top, 0.
       auto d = full_hd(std::nullopt);
       d.tray = std::make_shared<FakeTray>(std::optional<TrayRect>());
       return d;
     },
     LogicalSize{340, 1000},
     {1570, 0},
     {debug(kTarget, "No rectangle found.")}},
    {"top panel: the window's top stays below it",
     [] {
       return FakeDesktop::with_monitor({0, 0, 1920, 1080, 1.0, MonitorArea{0, 40, 1920, 1000}}, 1040);
     },
     LogicalSize{340, 1000},
     {1570, 40},
     {}},
    {"panel on the right: still 10 from the monitor's edge",
     [] {
       // A work area that ends at 1860 does not move the window; the 10 pixels still count from
       // the monitor's edge at 1920.
       return FakeDesktop::with_monitor({0, 0, 1920, 1080, 1.0, MonitorArea{0, 0, 1860, 1080}}, 1040);
     },
     LogicalSize{340, 412},
     {1570, 618},
     {}},
    {"width held to the work area, panel on the right: inside the work area",
     [] {
       // A window exactly as wide as the work area starts at the work area's left edge; y = 570 −
       // 300 − 10 = 260.
       return FakeDesktop::with_monitor({0, 0, 1024, 600, 1.0, MonitorArea{0, 0, 960, 600}}, 570);
     },
     LogicalSize{960, 300},
     {0, 260},
     {}},
    {"width held to the work area, panel on the left: inside the work area",
     [] {
       return FakeDesktop::with_monitor({0, 0, 1024, 600, 1.0, MonitorArea{64, 0, 960, 600}}, 570);
     },
     LogicalSize{960, 300},
     {64, 260},
     {}},
    {"width held to an odd work area at scale 2: against its right edge",
     [] {
       // At scale 2 the 960 request is 1920 physical, one pixel narrower than the 1921 work area,
       // so it ends against the right edge at x = 1; y = 1140 − 600 − 10 = 530.
       auto d = FakeDesktop::with_monitor({0, 0, 2048, 1200, 2.0, MonitorArea{0, 0, 1921, 1200}}, 1140);
       d.main->scale = 2.0;
       return d;
     },
     LogicalSize{960, 300},
     {1, 530},
     {}},
    {"width held, no size given: the outer size tells",
     [] {
       auto d = FakeDesktop::with_monitor({0, 0, 1024, 600, 1.0, MonitorArea{64, 0, 960, 600}}, 570);
       d.main->outer = PhysicalSize{960, 300};
       return d;
     },
     std::nullopt,
     {64, 260},
     {}},
    {"a pixel narrower than the work area: 10 from the monitor's edge",
     [] {
       // One pixel narrower than the work area falls back to the usual rule: 1024 − 959 − 10 = 55.
       return FakeDesktop::with_monitor({0, 0, 1024, 600, 1.0, MonitorArea{0, 0, 960, 600}}, 570);
     },
     LogicalSize{959, 300},
     {55, 260},
     {}},
    {"wider than the monitor: left edges meet",
     [] { return full_hd(1040); },
     LogicalSize{2000, 412},
     {0, 618},
     {}},
};

TEST(WindowPositioner, PlacesTheWindowAboveTheTrayOnTheMonitorUnderTheCursor) {
  for (const auto& c : kPlacementCases) {
    SCOPED_TRACE(c.name);
    // The capture starts before the desktop is built, so lines logged while building would be
    // compared too.
    const LogCapture log;
    const auto desktop = c.desktop();
    EXPECT_EQ(calculate_window_position(desktop, c.size), c.position);
    EXPECT_EQ(log.lines(), c.log);
  }
}

TEST(WindowPositioner, PositionerErrorDebugFormEscapesWhatALogLineCannotShow) {
  const struct {
    PositionerError error;
    std::string_view debug_form;
  } cases[] = {
      {PositionerError::no_active_monitor(), "NoActiveMonitor"},
      {PositionerError::other("bad \"display\"\\\n"), R"(Other("bad \"display\"\\\n"))"},
      {PositionerError::other("\x1b[31mred\u2028caf\u00e9\u200b"),
       R"(Other("\u{1b}[31mred\u{2028}café\u{200b}"))"},
      {PositionerError::other(std::string("bad \xff byte")), R"(Other("bad \xFF byte"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug_form);
    EXPECT_EQ(c.error.debug_form(), c.debug_form);
  }
}

// asked_points records each monitor lookup; even with a single monitor, the cursor 2000,1000 is
// asked as 2000 / 1.5, 1000 / 1.5.
TEST(WindowPositioner, AsksForTheMonitorAtTheCursorDividedByThePrimaryScale) {
  auto desktop = FakeDesktop::with_monitor({0, 0, 2880, 1620, 1.5, {}}, 1560);
  desktop.cursor = Point{2000, 1000};
  (void)calculate_window_position(desktop, LogicalSize{340, 412});
  ASSERT_EQ(desktop.asked_points.size(), 1U);
  EXPECT_DOUBLE_EQ(desktop.asked_points[0].x, 2000 / 1.5);
  EXPECT_DOUBLE_EQ(desktop.asked_points[0].y, 1000 / 1.5);
}

// Halves round away from zero, values past the 32-bit range clamp to its ends, and NaN gives 0.
// For example, 2147483646.5 rounds up to the maximum and −2147483648.4 rounds to the minimum.
TEST(WindowPositioner, RoundsCoordinatesToWholePixelsWithinTheSignedRange) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    double coordinate;
    std::int32_t pixel;
  } cases[] = {
      {0.5, 1},
      {-0.5, -1},
      {2.5, 3},
      {1.4999, 1},
      {-2.5, -3},
      {1e12, kMax},
      {-1e12, kMin},
      {2147483646.5, kMax},
      {2147483647.4, kMax},
      {-2147483648.4, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coordinate);
    EXPECT_EQ(to_pixel(c.coordinate), c.pixel);
  }
}

}  // namespace
}  // namespace corvane::helpers
