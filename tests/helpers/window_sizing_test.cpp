/*
 * Exercises WindowSizing, which multiplies the page's requested size by a display factor (pixels
 * per inch over 96) and by the TextScaleFactor percentage. It sets the page zoom to that product,
 * keeps the window inside its monitor's work area and places it as the window positioner does.
 * Each test builds an on-disk RegistryTree, a fake desktop and a fake display, then compares the
 * fake window's recorded calls and the logged lines. The watcher tests run watch_text_scale_factor
 * against a real key, wrapping the registry so a test knows when the key is watched and can make
 * the watcher's next wait fail.
 */
#include "helpers/window_sizing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "fakes.h"
#include "support/log_capture.h"
#include "support/registry_tree.h"

namespace corvane::helpers {
namespace {

using platform::Hive;
using testing::debug;
using testing::error;
using testing::FakeDesktop;
using testing::FakeDisplay;
using testing::LogCapture;
using testing::LogLine;
using testing::RegistryTree;
using testing::warn;

constexpr auto kTarget = "tessary_lib::helpers::window_sizing";
constexpr auto kAccessibility = R"(SOFTWARE\Microsoft\Accessibility)";

// Kept on the heap because WindowSizing takes the desktop as a shared pointer; the test holds its
// own copy to read the window's calls afterwards.
std::shared_ptr<FakeDesktop> full_hd_desktop() {
  return std::make_shared<FakeDesktop>(FakeDesktop::with_monitor({0, 0, 1920, 1080, 1.0, {}}, 1040));
}

struct SizingCase {
  std::string_view name;
  double pixels_per_inch;
  std::optional<std::string_view> text_scale;  // TextScaleFactor's file content
  LogicalSize request;
  std::string size_call;
  std::string zoom_call;                  // the page fills the window at the same scale
  std::optional<std::string> scale_line;  // the value in "Scale factor is {}, ..."
};

const SizingCase kSizingCases[] = {
    {"96 dpi, 100 %", 96, "dword:100", {340, 412}, "size 340x412", "zoom 1", std::nullopt},
    {"96 dpi, no TextScaleFactor", 96, std::nullopt, {340, 412}, "size 340x412", "zoom 1", std::nullopt},
    {"96 dpi, TextScaleFactor as text", 96, "sz:125", {340, 412}, "size 340x412", "zoom 1", std::nullopt},
    {"96 dpi, 125 %, 251.25 rounds down", 96, "dword:125", {340, 201}, "size 425x251", "zoom 1.25", "1.25"},
    {"96 dpi, 125 %, 253.75 rounds up", 96, "dword:125", {340, 203}, "size 425x254", "zoom 1.25", "1.25"},
    {"96 dpi, 125 %, 2.5 rounds away from zero",
     96,
     "dword:125",
     {340, 2},
     "size 425x3",
     "zoom 1.25",
     "1.25"},
    {"96 dpi, 150 %", 96, "dword:150", {340, 422}, "size 510x633", "zoom 1.5", "1.5"},
    {"96 dpi, 225 %", 96, "dword:225", {340, 412}, "size 765x927", "zoom 2.25", "2.25"},
    {"144 dpi, 100 %", 144, "dword:100", {340, 400}, "size 510x600", "zoom 1.5", "1.5"},
    {"144 dpi, 125 %", 144, "dword:125", {340, 400}, "size 638x750", "zoom 1.875", "1.875"},
    {"144 dpi, 225 %", 144, "dword:225", {340, 400}, "size 1148x1350", "zoom 3.375", "3.375"},
    {"72 dpi, 100 % shrinks by a quarter",
     72,
     "dword:100",
     {340, 412},
     "size 255x309",
     "zoom 0.75",
     std::nullopt},
    {"72 dpi, 125 %: below 1 without a scale line",
     72,
     "dword:125",
     {340, 412},
     "size 319x386",
     "zoom 0.9375",
     std::nullopt},
    {"72 dpi, 225 %", 72, "dword:225", {340, 412}, "size 574x695", "zoom 1.6875", "1.6875"},
};

TEST(WindowSizing, ScalesThePageSizeByDisplayAndTextScale) {
  for (const auto& c : kSizingCases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    if (c.text_scale) tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", *c.text_scale);
    // Room for every size here.
    const auto desktop =
        std::make_shared<FakeDesktop>(FakeDesktop::with_monitor({0, 0, 3840, 2160, 1.0, {}}, 2120));
    // A start at 0,0 keeps even the largest result, 1148 x 1350, inside the 3840 x 2160 monitor,
    // so no position call follows.
    desktop->main->position = Point{0, 0};
    const WindowSizing sizing(desktop, tree.registry(), std::make_shared<FakeDisplay>(c.pixels_per_inch));
    const LogCapture log;

    // With false the window is resized where it stands; the call list holds only the size and the
    // zoom.
    sizing.resize_main_window(c.request.width, c.request.height, false);

    EXPECT_EQ(desktop->main->calls(), (std::vector<std::string>{c.size_call, c.zoom_call}));
    std::vector<LogLine> expected;
    if (c.scale_line)
      expected.push_back(
          debug(kTarget, fmt::format("Scale factor is {}, scaling width and height", *c.scale_line)));
    // Drops the "size " prefix and splits at 'x' to rebuild the width and height the log line must
    // show.
    const auto size = std::string_view(c.size_call).substr(5);
    expected.push_back(
        debug(kTarget, fmt::format("Resizing window to width: {}, height: {}", size.substr(0, size.find('x')),
                                   size.substr(size.find('x') + 1))));
    EXPECT_EQ(log.lines(), expected);
  }
}

struct HeldTextScaleCase {
  std::string_view name;
  std::uint32_t percent;  // TextScaleFactor as stored
  std::string size_call;
  std::optional<std::string> held;  // the percent used in its place, with a warning
};

// The text-size setting offers 100 to 225 %: at 1 % the window would be 3 x 4,
// at 0 % empty, at 1000 % ten times the page.
const HeldTextScaleCase kHeldTextScaleCases[] = {
    {"0 %: held to 100 %", 0, "size 340x412", "100"},
    {"1 %: held to 100 %", 1, "size 340x412", "100"},
    {"99 %: held to 100 %", 99, "size 340x412", "100"},
    {"100 %: as it is", 100, "size 340x412", std::nullopt},
    {"225 %: as it is", 225, "size 765x927", std::nullopt},
    {"226 %: held to 225 %", 226, "size 765x927", "225"},
    {"1000 %: held to 225 %", 1000, "size 765x927", "225"},
    {"4294967295 %: held to 225 %", 4294967295U, "size 765x927", "225"},
};

// Percentages below 100 become 100, and those above 225 become 225, up to the largest 32-bit
// value. The warning names both values, and no error line appears.
TEST(WindowSizing, TextScaleOutsideTheSettingsRangeIsHeldToIt) {
  for (const auto& c : kHeldTextScaleCases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", fmt::format("dword:{}", c.percent));
    const auto desktop = full_hd_desktop();
    desktop->main->position = Point{0, 0};
    const WindowSizing sizing(desktop, tree.registry(), std::make_shared<FakeDisplay>(96));
    const LogCapture log;

    sizing.resize_main_window(340, 412, false);

    const auto calls = desktop->main->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), c.size_call);
    // When nothing is held, the expected text carries an empty percent and must be counted zero
    // times.
    const auto warning = warn(kTarget, fmt::format("TextScaleFactor {} % is outside 100 to 225 %, using {} %",
                                                   c.percent, c.held.value_or("")));
    EXPECT_EQ(std::ranges::count(log.lines(), warning), c.held ? 1 : 0)
        << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(std::ranges::any_of(log.lines(), [](const LogLine& line) {
      return line.level == logging::Level::error;
    })) << ::testing::PrintToString(log.lines());
  }
}

// Everything but the size: 96 dpi, no text scale.
WindowSizing plain_sizing(std::shared_ptr<FakeDesktop> desktop, const RegistryTree& tree) {
  return WindowSizing(std::move(desktop), tree.registry(), std::make_shared<FakeDisplay>(96));
}

// At 144 dpi, 340 x 400 becomes 510 x 600 logical, which is 765 x 900 physical at the window's
// 1.5, so it is placed at 2880 − 765 − 10 = 2105 and 1560 − 900 − 10 = 650.
TEST(WindowSizing, PlacesTheWindowAgainCountingTheWindowsOwnScale) {
  RegistryTree tree;
  const auto desktop =
      std::make_shared<FakeDesktop>(FakeDesktop::with_monitor({0, 0, 2880, 1620, 1.5, {}}, 1560));
  desktop->main->scale = 1.5;
  WindowSizing sizing(desktop, tree.registry(), std::make_shared<FakeDisplay>(144));

  // resize_window places the window after setting size and zoom, as the third call shows.
  sizing.resize_window(340, 400);

  EXPECT_EQ(desktop->main->calls(),
            (std::vector<std::string>{"size 510x600", "zoom 1.5", "position 2105,650"}));
}

struct WorkAreaCase {
  std::string_view name;
  Monitor monitor;
  double window_scale;
  std::optional<double> tray_top;  // physical pixels
  std::string_view text_scale;
  LogicalSize request;
  std::vector<std::string> calls;
  int limited;  // how many "Limiting window ... to the work area: {}" lines are logged
};

// A request taller than the work area is cut to its height and keeps the zoom, so the page
// scrolls: 600 × 1.5 = 900 → 720 at zoom 1.5. A request wider than the work area sets the zoom to
// width over request: 1200 / 2400 = 0.5 makes the height 412 × 0.5 = 206. At 150 %, 1000 x 2000
// becomes 1500 wide, cut to 1280 (zoom 1.28), then 2560 tall, cut to 720, which logs two limit
// lines. At scale 2, 1377 / 2 = 688.5 becomes 688.
const WorkAreaCase kWorkAreaCases[] = {
    {"fits: as asked",
     {0, 0, 1920, 1080, 1.0, {}},
     1.0,
     1040,
     "dword:100",
     {340, 412},
     {"size 340x412", "zoom 1", "position 1570,618"},
     0},
    {"as tall as the screen: as asked",
     {0, 0, 1280, 720, 1.0, {}},
     1.0,
     689,
     "dword:100",
     {340, 720},
     {"size 340x720", "zoom 1", "position 930,0"},
     0},
    {"long message on 1280 x 720 without panels: the screen's height, at its top",
     {0, 0, 1280, 720, 1.0, {}},
     1.0,
     689,
     "dword:100",
     {340, 1079},
     {"size 340x720", "zoom 1", "position 930,0"},
     1},
    {"bottom panel: above it",
     {0, 0, 1280, 720, 1.0, MonitorArea{0, 0, 1280, 688}},
     1.0,
     692,
     "dword:100",
     {340, 1079},
     {"size 340x688", "zoom 1", "position 930,0"},
     1},
    {"top and bottom panels: between them",
     {0, 0, 1280, 720, 1.0, MonitorArea{0, 27, 1280, 661}},
     1.0,
     692,
     "dword:100",
     {340, 1079},
     {"size 340x661", "zoom 1", "position 930,27"},
     1},
    {"text scale makes it too tall: the zoom stays, the page scrolls",
     {0, 0, 1280, 720, 1.0, {}},
     1.0,
     689,
     "dword:150",
     {340, 600},
     {"size 510x720", "zoom 1.5", "position 760,0"},
     1},
    {"monitor at scale 2: the work area in logical pixels",
     {0, 0, 2560, 1440, 2.0, MonitorArea{0, 0, 2560, 1376}},
     2.0,
     1384,
     "dword:100",
     {340, 1079},
     {"size 340x688", "zoom 1", "position 1870,0"},
     1},
    {"monitor at scale 2 with an odd work area: a whole pixel less",
     {0, 0, 2560, 1440, 2.0, MonitorArea{0, 0, 2560, 1377}},
     2.0,
     1384,
     "dword:100",
     {340, 1079},
     {"size 340x688", "zoom 1", "position 1870,1"},
     1},
    {"twice the work area's width: its width inside it, the page at half zoom and half height",
     {0, 0, 1280, 720, 1.0, MonitorArea{0, 0, 1200, 688}},
     1.0,
     692,
     "dword:100",
     {2400, 412},
     {"size 1200x206", "zoom 0.5", "position 0,476"},
     1},
    {"225 % on a narrow work area: the page zoomed to fill its width",
     {0, 0, 680, 1024, 1.0, {}},
     1.0,
     993,
     "dword:225",
     {340, 412},
     {"size 680x824", "zoom 2", "position 0,159"},
     1},
    {"225 % on a monitor at scale 2: the work area's logical width",
     {0, 0, 1360, 2048, 2.0, {}},
     2.0,
     1986,
     "dword:225",
     {340, 412},
     {"size 680x824", "zoom 2", "position 0,328"},
     1},
    {"wide and tall at 150 %: the work area, the page zoomed to its width and scrolling",
     {0, 0, 1280, 720, 1.0, {}},
     1.0,
     689,
     "dword:150",
     {1000, 2000},
     {"size 1280x720", "zoom 1.28", "position 0,0"},
     2},
};

TEST(WindowSizing, WindowIsNeverLargerThanItsMonitorsWorkArea) {
  for (const auto& c : kWorkAreaCases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", c.text_scale);
    const auto desktop = std::make_shared<FakeDesktop>(FakeDesktop::with_monitor(c.monitor, c.tray_top));
    desktop->main->scale = c.window_scale;
    WindowSizing sizing(desktop, tree.registry(), std::make_shared<FakeDisplay>(96));
    const LogCapture log;

    sizing.resize_window(c.request.width, c.request.height);

    EXPECT_EQ(desktop->main->calls(), c.calls);
    // Counts the lines that start with "Limiting window "; in these cases each dimension that is
    // cut adds one.
    const auto limit_lines = std::ranges::count_if(
        log.lines(), [](const LogLine& line) { return line.message.starts_with("Limiting window "); });
    EXPECT_EQ(limit_lines, c.limited);
  }
}

// true asks for placement, so every run that gets past the size reaches position. A refused size
// stops there, while a refused zoom or position only logs its error.
TEST(WindowSizing, LogsFailuresAndStopsWhereTheyHappen) {
  const auto resizing = debug(kTarget, "Resizing window to width: 340, height: 412");
  const struct {
    std::string_view name;
    std::function<void(FakeDesktop&)> break_it;
    std::vector<std::string> calls;
    std::vector<LogLine> log;
  } cases[] = {
      {"no window",
       [](FakeDesktop& d) { d.main = nullptr; },
       {},
       {resizing, error(kTarget, "Failed to get window")}},
      {"size refused: not placed",
       [](FakeDesktop& d) { d.main->size_answer = Error("too big"); },
       {"size 340x412"},
       {resizing, error(kTarget, "Failed to set window size: too big")}},
      {"zoom refused: still placed",
       [](FakeDesktop& d) { d.main->zoom_answer = Error("no page"); },
       {"size 340x412", "zoom 1", "position 1570,618"},
       {resizing, error(kTarget, "Failed to set page zoom: no page")}},
      {"position refused: the size stays",
       [](FakeDesktop& d) { d.main->position_answer = Error("off screen"); },
       {"size 340x412", "zoom 1", "position 1570,618"},
       {resizing, error(kTarget, "Failed to set window position: off screen")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    const auto desktop = full_hd_desktop();
    // Taken before break_it so the calls stay readable after the "no window" case nulls
    // desktop->main.
    const auto window = desktop->main;
    c.break_it(*desktop);
    const LogCapture log;

    plain_sizing(desktop, tree).resize_main_window(340, 412, true);

    EXPECT_EQ(window->calls(), c.calls);
    EXPECT_EQ(log.lines(), c.log);
  }
}

// A readable inner size comes back unchanged with no log line; an unreadable one or a missing
// window gives the default 400 x 1000 and one error line.
TEST(WindowSizing, CurrentSizeIsTheInnerSizeOrTheDefault) {
  RegistryTree tree;
  const auto desktop = full_hd_desktop();
  desktop->main->inner = PhysicalSize{765, 900};
  const auto sizing = plain_sizing(desktop, tree);
  {
    const LogCapture log;
    const auto size = sizing.current_window_size();
    EXPECT_EQ(size.width, 765);
    EXPECT_EQ(size.height, 900);
    EXPECT_TRUE(log.lines().empty());
  }
  for (const bool window_exists : {true, false}) {
    SCOPED_TRACE(window_exists ? "inner size unreadable" : "no window");
    desktop->main->inner = Error("unmapped");
    const auto kept = desktop->main;
    if (!window_exists) desktop->main = nullptr;
    const LogCapture log;
    const auto size = sizing.current_window_size();
    EXPECT_EQ(size.width, 400);
    EXPECT_EQ(size.height, 1000);
    EXPECT_EQ(log.lines(), std::vector{error(kTarget, "Failed to get window size, returning default size")});
    // Restored so the next pass of the loop finds the window again.
    desktop->main = kept;
  }
}

// Tells when the watcher has opened its key, so a test changes the key only
// once the watch is in place.
// Passes every call on; once it is ending, the key's next wait fails instead.
class EndableKey final : public platform::RegistryKey {
 public:
  EndableKey(std::unique_ptr<platform::RegistryKey> inner, std::shared_ptr<const std::atomic<bool>> ending)
      : inner_(std::move(inner)), ending_(std::move(ending)) {}

  Result<std::optional<platform::RegistryValue>> read(std::string_view name) const override {
    return inner_->read(name);
  }

  // Waits first and checks the flag afterwards: the write in end_watching wakes the inner wait,
  // and the watcher is then told the wait failed, which ends it.
  Result<void> wait_for_change() override {
    auto waited = inner_->wait_for_change();
    if (*ending_) return Error("watching ended by the test");
    return waited;
  }

  void on_trouble(std::function<void(const Error&)> report) override {
    inner_->on_trouble(std::move(report));
  }

 private:
  std::unique_ptr<platform::RegistryKey> inner_;
  // Shared with the registry that made this key, which sets it in end_watching.
  std::shared_ptr<const std::atomic<bool>> ending_;
};

// Signals when the watcher has opened its key, and ends the watcher on request.
class OpenSignallingRegistry final : public platform::Registry {
 public:
  explicit OpenSignallingRegistry(std::shared_ptr<const platform::Registry> inner)
      : inner_(std::move(inner)) {}

  Result<std::unique_ptr<platform::RegistryKey>> open(Hive hive, std::string_view path,
                                                      platform::KeyAccess access) const override {
    auto key = inner_->open(hive, path, access);
    // Opens without notify access pass through unwrapped and unsignalled.
    if (access != platform::KeyAccess::notify) return key;
    // Signalled before the failure check, so a test blocked in wait_until_watching is released
    // even when this open fails.
    opened_.set_value();
    if (!key) return key;
    return std::unique_ptr<platform::RegistryKey>(
        std::make_unique<EndableKey>(std::move(key).value(), ending_));
  }

  void wait_until_watching() const {
    // An ASSERT inside a void helper returns only from the helper, so after a timeout the test
    // goes on with the failure recorded.
    ASSERT_EQ(opened_future_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  // The watcher ends at the key's next change, made here with another value.
  void end_watching(const RegistryTree& tree) const {
    *ending_ = true;
    // Any write to the key wakes the watcher's wait; because the flag is already set, EndableKey
    // turns that wake into a failure.
    tree.write(Hive::current_user, kAccessibility, "EndOfTest", "dword:1");
  }

 private:
  std::shared_ptr<const platform::Registry> inner_;
  // mutable because open is const; the future is taken from it once, at construction.
  mutable std::promise<void> opened_;
  std::future<void> opened_future_ = opened_.get_future();
  std::shared_ptr<std::atomic<bool>> ending_ = std::make_shared<std::atomic<bool>>(false);
};

struct WatcherCase {
  std::string_view name;
  bool page_asked_first;
  std::string_view new_text_scale;  // TextScaleFactor after the change; empty: another value changes
  std::vector<std::string> watcher_calls;
  std::vector<LogLine> log;
};

// The page asked for 340 x 400 at 125 %, which is 425 x 500; a rewrite at the same scale resizes
// in place with no position call. At 150 % the size is 510 x 600, placed back inside at 1920 − 510
// − 10 = 1400 and 1040 − 600 − 10 = 430. 300 % is held to 225 % (765 x 900 at 1145,130), and its
// warning appears twice: once when the change is read and once when the resize scales. Before any
// page request the change is only logged.
const WatcherCase kWatcherCases[] = {
    {"another value changes: one resize at the same scale",
     true,
     "",
     {"size 425x500", "zoom 1.25"},
     {debug(kTarget, "TextScaleFactor registry value changed to: 1.25"),
      debug(kTarget, "Scale factor is 1.25, scaling width and height"),
      debug(kTarget, "Resizing window to width: 425, height: 500")}},
    {"text scale changes: one resize to the new scale, moved back inside",
     true,
     "dword:150",
     {"size 510x600", "zoom 1.5", "position 1400,430"},
     {debug(kTarget, "TextScaleFactor registry value changed to: 1.5"),
      debug(kTarget, "Scale factor is 1.5, scaling width and height"),
      debug(kTarget, "Resizing window to width: 510, height: 600")}},
    {"text scale past the setting's range: held to 225 %",
     true,
     "dword:300",
     {"size 765x900", "zoom 2.25", "position 1145,130"},
     {warn(kTarget, "TextScaleFactor 300 % is outside 100 to 225 %, using 225 %"),
      debug(kTarget, "TextScaleFactor registry value changed to: 2.25"),
      warn(kTarget, "TextScaleFactor 300 % is outside 100 to 225 %, using 225 %"),
      debug(kTarget, "Scale factor is 2.25, scaling width and height"),
      debug(kTarget, "Resizing window to width: 765, height: 900")}},
    {"before the page's first request: no resize",
     false,
     "dword:150",
     {},
     {debug(kTarget, "TextScaleFactor registry value changed to: 1.5")}},
};

// A real store on a temporary folder: the watcher wakes through inotify; once
// it has handled the change, the test ends it.
TEST(WindowSizing, WatcherReappliesThePagesLastRequestAfterEachChange) {
  for (const auto& c : kWatcherCases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:125");
    const auto registry = std::make_shared<OpenSignallingRegistry>(tree.registry());
    const auto desktop = full_hd_desktop();
    WindowSizing sizing(desktop, registry, std::make_shared<FakeDisplay>(96));
    if (c.page_asked_first) sizing.resize_window(340, 400);
    // Counts the calls made before the watcher starts, so only the watcher's own calls are
    // compared.
    const auto before = desktop->main->calls().size();
    const LogCapture log;

    std::thread watcher([&] { sizing.watch_text_scale_factor(); });
    registry->wait_until_watching();
    if (c.new_text_scale.empty())
      tree.write(Hive::current_user, kAccessibility, "Other", "dword:1");
    else
      tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", c.new_text_scale);
    // Waits for the case's last line so the change is fully handled before end_watching sets the
    // flag; the error that ending produces is appended to the expected log afterwards.
    EXPECT_TRUE(log.wait_for(c.log.back()));
    registry->end_watching(tree);
    watcher.join();

    const auto calls = desktop->main->calls();
    EXPECT_EQ(std::vector(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), c.watcher_calls);
    auto expected = c.log;
    expected.push_back(error(kTarget, "Failed to listen for TextScaleFactor changes."));
    EXPECT_EQ(log.lines(), expected);
  }
}

// Refuses the first `refusals` opens (as when no inotify instance is left),
// then opens through `inner`.
class RefusingAtFirstRegistry final : public platform::Registry {
 public:
  RefusingAtFirstRegistry(int refusals, std::shared_ptr<const platform::Registry> inner)
      : inner_(std::move(inner)), refusals_(refusals) {}

  Result<std::unique_ptr<platform::RegistryKey>> open(Hive hive, std::string_view path,
                                                      platform::KeyAccess access) const override {
    // Post-decrement: the first `refusals` calls see a positive count and fail, and later calls
    // open normally while the count keeps falling.
    if (refusals_-- > 0) return Error("Too many open files");
    return inner_->open(hive, path, access);
  }

 private:
  std::shared_ptr<const platform::Registry> inner_;
  // atomic and mutable because open is const and runs on the watcher's thread.
  mutable std::atomic<int> refusals_;
};

// The watcher does not give up on a key it cannot open: it says so once, tries
// again, applies the page's last request at the scale it then finds, and
// follows the key from there.
TEST(WindowSizing, WatcherOpensTheKeyAgainUntilItCan) {
  RegistryTree tree;
  tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:125");
  const auto signalling = std::make_shared<OpenSignallingRegistry>(tree.registry());
  const auto desktop = full_hd_desktop();
  // The first three opens are refused here; only a later one reaches the signalling registry.
  WindowSizing sizing(desktop, std::make_shared<RefusingAtFirstRegistry>(3, signalling),
                      std::make_shared<FakeDisplay>(96), std::chrono::milliseconds(1));
  sizing.resize_window(340, 400);
  const LogCapture log;

  std::thread watcher([&] { sizing.watch_text_scale_factor(); });
  signalling->wait_until_watching();
  // Once the key opens, the watcher reapplies 340 x 400 at the 125 % it finds there: 425 x 500.
  EXPECT_TRUE(log.wait_for(debug(kTarget, "Resizing window to width: 425, height: 500")));
  tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:150");
  EXPECT_TRUE(log.wait_for(debug(kTarget, "Resizing window to width: 510, height: 600")));
  signalling->end_watching(tree);
  watcher.join();

  // Three refusals in a row log the open error only once.
  EXPECT_EQ(
      std::ranges::count(log.lines(), error(kTarget, "Failed to open registry key for TextScaleFactor.")), 1);
}

// A key that tells of trouble on its path once, then fails its wait.
class TroubledKey final : public platform::RegistryKey {
 public:
  Result<std::optional<platform::RegistryValue>> read(std::string_view) const override {
    return std::optional<platform::RegistryValue>();
  }
  // Reports through the callback from on_trouble before failing, so the warning comes before the
  // error line; on_trouble must have run before this call.
  Result<void> wait_for_change() override {
    report_(Error("cannot follow the registry key's path at \"/home/ada/.config\"")
                .caused_by(Error("Permission denied")));
    return Error("inotify descriptor lost");
  }
  void on_trouble(std::function<void(const Error&)> report) override { report_ = std::move(report); }

 private:
  std::function<void(const Error&)> report_;
};

class TroubledRegistry final : public platform::Registry {
 public:
  Result<std::unique_ptr<platform::RegistryKey>> open(Hive, std::string_view,
                                                      platform::KeyAccess) const override {
    return std::unique_ptr<platform::RegistryKey>(std::make_unique<TroubledKey>());
  }
};

TEST(WindowSizing, WatcherWarnsOfTroubleOnTheKeysPathWithItsCause) {
  const LogCapture log;
  // Runs on the test thread: a failed wait ends watch_text_scale_factor, so the call returns and
  // the log can be read at once.
  WindowSizing(full_hd_desktop(), std::make_shared<TroubledRegistry>(), std::make_shared<FakeDisplay>(96))
      .watch_text_scale_factor();
  // The warning joins the message and its cause with a blank line, "Caused by:" and a four-space
  // indent.
  EXPECT_EQ(
      log.lines(),
      (std::vector{warn(kTarget,
                        "TextScaleFactor changes are not followed for now, trying again: cannot follow the "
                        "registry key's path at \"/home/ada/.config\"\n\nCaused by:\n    Permission denied"),
                   error(kTarget, "Failed to listen for TextScaleFactor changes.")}));
}

// A fresh profile has no Accessibility key until a text scale is first set:
// the watcher waits for it and follows the first setting.
TEST(WindowSizing, WatcherFollowsATextScaleSetForTheFirstTimeInAFreshProfile) {
  // Nothing is written, so the Accessibility key does not exist when the watcher starts.
  RegistryTree tree;
  const auto registry = std::make_shared<OpenSignallingRegistry>(tree.registry());
  const auto desktop = full_hd_desktop();
  WindowSizing sizing(desktop, registry, std::make_shared<FakeDisplay>(96));
  sizing.resize_window(340, 400);
  const auto before = desktop->main->calls().size();
  const LogCapture log;

  std::thread watcher([&] { sizing.watch_text_scale_factor(); });
  registry->wait_until_watching();
  tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:150");
  EXPECT_TRUE(log.wait_for(debug(kTarget, "Resizing window to width: 510, height: 600")));
  registry->end_watching(tree);
  watcher.join();

  // The key's appearance and its value's writing may wake the watcher apart.
  const auto calls = desktop->main->calls();
  // Searched for rather than taken at a fixed index, since earlier wake-ups may add resizes before
  // the one at 150 %.
  const auto scaled = std::ranges::find(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
                                        std::string("size 510x600"));
  // Keeps the three-element slice below from running past the end.
  ASSERT_GE(std::distance(scaled, calls.end()), 3) << "no resize to 150 %";
  EXPECT_EQ(std::vector(scaled, scaled + 3),
            (std::vector<std::string>{"size 510x600", "zoom 1.5", "position 1400,430"}));
}

// The key's folder deleted and made again, over and over: the watcher follows
// every value, with the default scale while the key is gone.
TEST(WindowSizing, WatcherFollowsTheKeyThroughItsFolderDeletedAndMadeAgain) {
  RegistryTree tree;
  tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:150");
  const auto registry = std::make_shared<OpenSignallingRegistry>(tree.registry());
  const auto sizing =
      std::make_shared<WindowSizing>(full_hd_desktop(), registry, std::make_shared<FakeDisplay>(96));
  sizing->resize_window(340, 400);
  // Not const, because it is cleared at the end of every round.
  LogCapture log;

  // Detached, as in the program: a watcher stuck on a gone folder fails the test, not the run.
  start_text_scale_watcher(sizing);
  registry->wait_until_watching();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    // Deleting the folder removes the value, and the watcher resizes at the default scale: 340 x
    // 400 as requested.
    std::filesystem::remove_all(tree.key(Hive::current_user, kAccessibility));
    ASSERT_TRUE(log.wait_for(debug(kTarget, "Resizing window to width: 340, height: 400")));
    // 200 % gives 680 x 800; the next write, 125 %, gives 425 x 500.
    tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:200");
    ASSERT_TRUE(log.wait_for(debug(kTarget, "Resizing window to width: 680, height: 800")));
    tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:125");
    ASSERT_TRUE(log.wait_for(debug(kTarget, "Resizing window to width: 425, height: 500")));
    // Clearing makes the next round's waits match only lines logged in that round.
    log.clear();
  }
  registry->end_watching(tree);
  // The ending error shows the watcher was still following the key after all ten rounds.
  EXPECT_TRUE(log.wait_for(error(kTarget, "Failed to listen for TextScaleFactor changes.")));
}

// The page's own resize can come between the watcher's wake-up and its resize:
// the watcher's resize runs where the page's do and takes the latest request.
TEST(WindowSizing, WatcherResizesToThePagesLatestRequest) {
  RegistryTree tree;
  tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:125");
  const auto registry = std::make_shared<OpenSignallingRegistry>(tree.registry());
  const auto desktop = full_hd_desktop();
  // Posted work is held until run_posted, so the test decides when the watcher's resize runs.
  desktop->hold_posted = true;
  WindowSizing sizing(desktop, registry, std::make_shared<FakeDisplay>(96));
  sizing.resize_window(340, 400);

  std::thread watcher([&] { sizing.watch_text_scale_factor(); });
  registry->wait_until_watching();
  tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:150");
  // The watcher has read 150 % and posted its resize; the page's new request arrives before that
  // resize runs.
  desktop->wait_for_posted(1);
  sizing.resize_window(340, 497);
  desktop->run_posted();
  registry->end_watching(tree);
  watcher.join();
  // Runs whatever was posted after the first run_posted.
  desktop->run_posted();

  std::vector<std::string> sizes;
  std::ranges::copy_if(desktop->main->calls(), std::back_inserter(sizes),
                       [](const std::string& call) { return call.starts_with("size "); });
  // 497 × 1.5 = 745.5 → 746. The held watcher resize uses the latest request, 340 x 497, and not
  // the 340 x 400 it saw when it woke; the page's own resize also lands at 510 x 746.
  EXPECT_EQ(sizes, (std::vector<std::string>{"size 425x500", "size 510x746", "size 510x746"}));
}

struct InPlaceCase {
  std::string_view name;
  Monitor monitor;
  Point start;
  std::string_view text_scale;
  std::vector<std::string> calls;
};

// 1920 x 1080, tray icon's top at 1040: the placement puts a window's right edge
// at 1910 and its bottom at 1030. The page asks for 340 x 422.
const InPlaceCase kInPlaceCases[] = {
    {"150 % to 200 % at the placement: back inside by the least amount",
     {0, 0, 1920, 1080, 1.0, {}},
     {1400, 397},
     "dword:200",
     {"size 680x844", "zoom 2", "position 1230,186"}},
    {"200 % to 100 %: still fits, stays where it is",
     {0, 0, 1920, 1080, 1.0, {}},
     {1230, 186},
     "dword:100",
     {"size 340x422", "zoom 1"}},
    {"moved away by the user and still fitting: stays",
     {0, 0, 1920, 1080, 1.0, {}},
     {100, 50},
     "dword:200",
     {"size 680x844", "zoom 2"}},
    {"only the bottom would leave: moves up alone",
     {0, 0, 1920, 1080, 1.0, {}},
     {100, 400},
     "dword:200",
     {"size 680x844", "zoom 2", "position 100,186"}},
    {"a panel on the right: 10 pixels in from the work area's edge",
     {0, 0, 1920, 1080, 1.0, MonitorArea{0, 0, 1850, 1080}},
     {1400, 397},
     "dword:150",
     {"size 510x633", "zoom 1.5", "position 1330,397"}},
    {"above the work area: down to its top",
     {0, 0, 1920, 1080, 1.0, MonitorArea{0, 30, 1920, 1050}},
     {100, 0},
     "dword:100",
     {"size 340x422", "zoom 1", "position 100,30"}},
};

// From 1400,397 at 200 %, a 680 x 844 window would reach 2080 and 1241, so it moves to 1910 − 680
// = 1230 and 1030 − 844 = 186. From 100,400 only the bottom would leave, so only y changes. With a
// work area ending at 1850 the right limit is 1840: 1840 − 510 = 1330. A window above a work area
// starting at 30 moves down to 30.
TEST(WindowSizing, ResizeInPlaceKeepsTheWindowWhereItIsWhileItFits) {
  for (const auto& c : kInPlaceCases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", c.text_scale);
    const auto desktop = std::make_shared<FakeDesktop>(FakeDesktop::with_monitor(c.monitor, 1040));
    desktop->main->position = c.start;
    const WindowSizing sizing(desktop, tree.registry(), std::make_shared<FakeDisplay>(96));

    // false resizes in place: a position call appears only when the window would leave its limits.
    sizing.resize_main_window(340, 422, false);

    EXPECT_EQ(desktop->main->calls(), c.calls);
  }
}

// With the position unreadable, size and zoom are still set, no position call follows, and the
// read error is the last line logged.
TEST(WindowSizing, ResizeInPlaceLeavesAWindowWhosePositionCannotBeRead) {
  RegistryTree tree;
  tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:200");
  const auto desktop = full_hd_desktop();
  desktop->main->position = Error("not mapped");
  const WindowSizing sizing(desktop, tree.registry(), std::make_shared<FakeDisplay>(96));
  const LogCapture log;

  sizing.resize_main_window(340, 422, false);

  EXPECT_EQ(desktop->main->calls(), (std::vector<std::string>{"size 680x844", "zoom 2"}));
  EXPECT_EQ(log.lines().back(), error(kTarget, "Failed to get window position: not mapped"));
}

}  // namespace
}  // namespace corvane::helpers
