#include "helpers/window_sizing.h"

#include <gtest/gtest.h>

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

constexpr auto kTarget = "tessary_lib::helpers::window_sizing";
constexpr auto kAccessibility = R"(SOFTWARE\Microsoft\Accessibility)";

std::shared_ptr<FakeDesktop> full_hd_desktop() {
  return std::make_shared<FakeDesktop>(FakeDesktop::with_monitor({0, 0, 1920, 1080, 1.0}, 1040));
}

struct SizingCase {
  std::string_view name;
  double pixels_per_inch;
  std::optional<std::string_view> text_scale;  // TextScaleFactor's file content
  LogicalSize request;
  std::string size_call;
  std::optional<std::string> scale_line;  // the value in "Scale factor is {}, ..."
};

const SizingCase kSizingCases[] = {
    {"96 dpi, 100 %", 96, "dword:100", {340, 412}, "size 340x412", std::nullopt},
    {"96 dpi, no TextScaleFactor", 96, std::nullopt, {340, 412}, "size 340x412", std::nullopt},
    {"96 dpi, TextScaleFactor as text", 96, "sz:125", {340, 412}, "size 340x412", std::nullopt},
    {"96 dpi, 125 %, 251.25 rounds down", 96, "dword:125", {340, 201}, "size 425x251", "1.25"},
    {"96 dpi, 125 %, 253.75 rounds up", 96, "dword:125", {340, 203}, "size 425x254", "1.25"},
    {"96 dpi, 125 %, 2.5 rounds away from zero", 96, "dword:125", {340, 2}, "size 425x3", "1.25"},
    {"96 dpi, 250 %", 96, "dword:250", {340, 412}, "size 850x1030", "2.5"},
    {"144 dpi, 100 %", 144, "dword:100", {340, 400}, "size 510x600", "1.5"},
    {"144 dpi, 125 %", 144, "dword:125", {340, 400}, "size 638x750", "1.875"},
    {"144 dpi, 250 %", 144, "dword:250", {340, 400}, "size 1275x1500", "3.75"},
    {"72 dpi, 100 % shrinks by a quarter", 72, "dword:100", {340, 412}, "size 255x309", std::nullopt},
    {"72 dpi, 125 %: below 1 without a scale line",
     72,
     "dword:125",
     {340, 412},
     "size 319x386",
     std::nullopt},
    {"72 dpi, 250 %", 72, "dword:250", {340, 412}, "size 638x773", "1.875"},
};

TEST(WindowSizing, ScalesThePageSizeByDisplayAndTextScale) {
  for (const auto& c : kSizingCases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    if (c.text_scale) tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", *c.text_scale);
    const auto desktop = full_hd_desktop();
    const WindowSizing sizing(desktop, tree.registry(), std::make_shared<FakeDisplay>(c.pixels_per_inch));
    const LogCapture log;

    sizing.resize_main_window(c.request.width, c.request.height, false);

    EXPECT_EQ(desktop->main->calls(), std::vector<std::string>{c.size_call});
    std::vector<LogLine> expected;
    if (c.scale_line)
      expected.push_back(
          debug(kTarget, fmt::format("Scale factor is {}, scaling width and height", *c.scale_line)));
    const auto size = std::string_view(c.size_call).substr(5);
    expected.push_back(
        debug(kTarget, fmt::format("Resizing window to width: {}, height: {}", size.substr(0, size.find('x')),
                                   size.substr(size.find('x') + 1))));
    EXPECT_EQ(log.lines(), expected);
  }
}

// Everything but the size: 96 dpi, no text scale.
WindowSizing plain_sizing(std::shared_ptr<FakeDesktop> desktop, const RegistryTree& tree) {
  return WindowSizing(std::move(desktop), tree.registry(), std::make_shared<FakeDisplay>(96));
}

TEST(WindowSizing, PlacesTheWindowAgainCountingTheWindowsOwnScale) {
  RegistryTree tree;
  const auto desktop =
      std::make_shared<FakeDesktop>(FakeDesktop::with_monitor({0, 0, 2880, 1620, 1.5}, 1560));
  desktop->main->scale = 1.5;
  WindowSizing sizing(desktop, tree.registry(), std::make_shared<FakeDisplay>(144));

  sizing.resize_window(340, 400);

  EXPECT_EQ(desktop->main->calls(), (std::vector<std::string>{"size 510x600", "position 2105,650"}));
}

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
      {"position refused: the size stays",
       [](FakeDesktop& d) { d.main->position_answer = Error("off screen"); },
       {"size 340x412", "position 1570,618"},
       {resizing, error(kTarget, "Failed to set window position: off screen")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    const auto desktop = full_hd_desktop();
    const auto window = desktop->main;
    c.break_it(*desktop);
    const LogCapture log;

    plain_sizing(desktop, tree).resize_main_window(340, 412, true);

    EXPECT_EQ(window->calls(), c.calls);
    EXPECT_EQ(log.lines(), c.log);
  }
}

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
    desktop->main = kept;
  }
}

// Tells when the watcher has opened its key, so a test changes the key only
// once the watch is in place.
class OpenSignallingRegistry final : public platform::Registry {
 public:
  explicit OpenSignallingRegistry(std::shared_ptr<const platform::Registry> inner)
      : inner_(std::move(inner)) {}

  Result<std::unique_ptr<platform::RegistryKey>> open(Hive hive, std::string_view path,
                                                      platform::KeyAccess access) const override {
    auto key = inner_->open(hive, path, access);
    if (access == platform::KeyAccess::notify) opened_.set_value();
    return key;
  }

  void wait_until_watching() const {
    ASSERT_EQ(opened_future_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

 private:
  std::shared_ptr<const platform::Registry> inner_;
  mutable std::promise<void> opened_;
  std::future<void> opened_future_ = opened_.get_future();
};

struct WatcherCase {
  std::string_view name;
  bool page_asked_first;
  std::string_view new_text_scale;  // TextScaleFactor after the change; empty: another value changes
  std::vector<std::string> watcher_calls;
  std::vector<LogLine> log;
};

const WatcherCase kWatcherCases[] = {
    {"another value changes: one resize at the same scale",
     true,
     "",
     {"size 425x500"},
     {debug(kTarget, "TextScaleFactor registry value changed to: 1.25"),
      debug(kTarget, "Scale factor is 1.25, scaling width and height"),
      debug(kTarget, "Resizing window to width: 425, height: 500")}},
    {"text scale changes: one resize to the new scale",
     true,
     "dword:150",
     {"size 510x600"},
     {debug(kTarget, "TextScaleFactor registry value changed to: 1.5"),
      debug(kTarget, "Scale factor is 1.5, scaling width and height"),
      debug(kTarget, "Resizing window to width: 510, height: 600")}},
    {"before the page's first request: no resize",
     false,
     "dword:150",
     {},
     {debug(kTarget, "TextScaleFactor registry value changed to: 1.5")}},
};

// A real store on a temporary folder: the watcher wakes through inotify; once
// it has handled the change, moving the key away ends it.
TEST(WindowSizing, WatcherReappliesThePagesLastRequestAfterEachChange) {
  for (const auto& c : kWatcherCases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:125");
    const auto registry = std::make_shared<OpenSignallingRegistry>(tree.registry());
    const auto desktop = full_hd_desktop();
    WindowSizing sizing(desktop, registry, std::make_shared<FakeDisplay>(96));
    if (c.page_asked_first) sizing.resize_window(340, 400);
    const auto before = desktop->main->calls().size();
    const LogCapture log;

    std::thread watcher([&] { sizing.watch_text_scale_factor(); });
    registry->wait_until_watching();
    if (c.new_text_scale.empty())
      tree.write(Hive::current_user, kAccessibility, "Other", "dword:1");
    else
      tree.write(Hive::current_user, kAccessibility, "TextScaleFactor", c.new_text_scale);
    EXPECT_TRUE(log.wait_for(c.log.back()));
    const auto key = tree.key(Hive::current_user, kAccessibility);
    std::filesystem::rename(key, key.parent_path() / "Moved");
    watcher.join();

    const auto calls = desktop->main->calls();
    EXPECT_EQ(std::vector(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), c.watcher_calls);
    auto expected = c.log;
    expected.push_back(error(kTarget, "Failed to listen for TextScaleFactor changes."));
    EXPECT_EQ(log.lines(), expected);
  }
}

TEST(WindowSizing, WatcherEndsWhenTheKeyCannotBeOpened) {
  RegistryTree tree;
  const LogCapture log;
  plain_sizing(full_hd_desktop(), tree).watch_text_scale_factor();
  EXPECT_EQ(log.lines(), std::vector{error(kTarget, "Failed to open registry key for TextScaleFactor.")});
}

}  // namespace
}  // namespace corvane::helpers
