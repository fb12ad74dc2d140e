// The shell on the real desktop host with the host's test page: set-up, the
// ready event, the commands through the page bridge, and the text-scale
// watcher resizing the real window main. Needs an X display.
#include "app/app_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "agent/test_runtime.h"
#include "app/host_desktop.h"
#include "config/app_context.h"
#include "connection/agent/event_emitter.h"
#include "connection/records/health_status.h"
#include "connection/records/json_text.h"
#include "connection/records/notification_json.h"
#include "connection/transport/pipe_connector.h"
#include "helpers/fakes.h"
#include "host/page_driver.h"
#include "support/fake_environment.h"
#include "support/log_capture.h"
#include "support/registry_tree.h"

// Supplies the asset table that run_app puts into the build context, so the host serves the test
// page that the page driver runs its scripts in.
std::unique_ptr<corvane::config::AssetTable> make_host_test_page_assets();

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::Hive;
using testing::LogLine;

// The registry key under the current user where the tests write TextScaleFactor, the value the
// text-scale watcher follows.
constexpr auto kAccessibility = R"(SOFTWARE\Microsoft\Accessibility)";

// Polls `condition` until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  // The deadline is fixed once and the condition is checked every 10 ms, so a change can be seen
  // up to about 10 ms late.
  for (const auto deadline = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts.
  return condition();
}

// Counts whole log lines that match exactly, so a test can demand that a message appeared once and
// not more.
std::size_t count(const std::vector<LogLine>& lines, const LogLine& line) {
  return static_cast<std::size_t>(std::ranges::count(lines, line));
}

// The forwarders outlive a test's application on the host's pool, so they get
// the process-wide agent state and a manager (with its environment) that is
// never destroyed.
conn::ConnectionManager& connections_to_no_agent() {
  // Both objects are made with new and never deleted, so forwarders still running on the host's
  // pool after a test ends never reach a destroyed manager or environment. The pipe variable
  // points at a path that does not exist.
  static const auto* const environment =
      new testing::FakeEnvironment{{"TESSARY_PIPE", "/nonexistent/corvane-test/tessary.sock"}};
  static auto* const manager = new conn::ConnectionManager(
      [](asio::any_io_executor executor) { return transport::pipe_connector(executor, *environment); });
  return *manager;
}

class AppShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips before run_app builds anything, since the host needs a display to open its window.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-display.sh provides one)";
  }

  // Builds the app with the shell and the test page, runs it and hands the
  // ready app to `scenario` on a thread of its own; the loop ends after it.
  void run_app(std::function<void(host::App&)> scenario, bool with_window_main = true) {
    // The shell gets the test's registry tree, fakes for the display and colourization, and the
    // process-wide agent state and manager above.
    AppShell shell(ShellServices{
        .registry = registry_.registry(),
        .display = std::make_shared<testing::FakeDisplay>(96),
        .dwm = std::make_shared<testing::FakeDwm>(Error("no colorization colour")),
        .environment = environment_,
        .agent = agent::agent_state(),
        .connections = connections_to_no_agent(),
    });
    host::AppBuilder builder;
    // The page driver gets the first look at each invocation; the short-circuiting || passes to
    // the shell only what the driver does not handle.
    shell.register_with(builder)
        .local_data_dir(data_.file("data"))
        .command_handler(
            [&](host::Invocation& call) { return page_.handle(call) || shell.handle_invoke(call); });
    auto context = config::build_context();
    context.assets = make_host_test_page_assets();
    // Clearing the configured windows builds an app without window main, for the tests that check
    // set-up and emitting when it is missing.
    if (!with_window_main) context.config.windows.clear();
    auto built = builder.build(std::move(context));
    // An ASSERT in a void helper returns from run_app only, so a failed build skips attach and
    // run; the calling test is already marked failed.
    ASSERT_TRUE(built.ok()) << built.error().long_form();
    shell.attach(*built);

    std::thread driver;
    // The callback runs on the loop's thread for every run event; each kind is recorded before the
    // shell sees the event.
    auto ran = built->run([&](host::App& running, const host::RunEvent& event) {
      events_.push_back(event.kind);
      shell.on_run_event(running, event);
      if (event.kind != host::RunEventKind::ready) return;
      // The scenario runs on its own thread so this callback returns and the loop keeps
      // dispatching while the scenario waits for the page. The App handle and the scenario are
      // copied into the thread because the callback's arguments do not outlive it.
      driver = std::thread([this, running, scenario] {
        host::App mine = running;
        scenario(mine);
        // The page driver is finished before exit, and exit(0) ends the loop with the status 0
        // checked below.
        page_.finish();
        mine.exit(0);
      });
    });
    // Joined only after run returns; if ready never came, no driver was started and it is not
    // joinable.
    if (driver.joinable()) driver.join();
    ASSERT_TRUE(ran.ok()) << ran.error().long_form();
    EXPECT_EQ(*ran, 0);
  }

  // Runs a script in the page and returns its JSON outcome; a missing answer fails the test and
  // yields null, so the caller's comparison fails too.
  json run(const std::string& script) {
    auto outcome = page_.run(script);
    EXPECT_TRUE(outcome.has_value()) << "the page did not answer: " << script;
    return outcome.value_or(json());
  }

  const testing::FakeEnvironment environment_;
  testing::TempFolder data_;
  testing::RegistryTree registry_;
  host::testing::PageDriver page_;
  std::vector<host::RunEventKind> events_;
  const testing::LogCapture log_;
};

// value and error build the bridge's two answer shapes: an object with the single key value or
// error.
json value(json outcome) {
  return {{"value", std::move(outcome)}};
}
json error(std::string text) {
  return {{"error", std::move(text)}};
}

// Three known commands answer with values; a misspelt name and two bad argument sets answer with
// the host's error texts.
TEST_F(AppShellTest, StartsTheForwardersOnceAndLetsTheLoopEnd) {
  run_app([&](host::App&) {
    const std::pair<std::string, json> calls[] = {
        {"__CORVANE_IPC__.invoke('get_demo_mode')", value(false)},
        {"__CORVANE_IPC__.invoke('get_latest_notifications')", value(json::array())},
        {"__CORVANE_IPC__.invoke('check_is_dark_themed')", value(false)},
        {"__CORVANE_IPC__.invoke('Get_demo_mode')", error("command Get_demo_mode not found")},
        {"__CORVANE_IPC__.invoke('resize_window', {width: '340', height: 212})",
         error(
             "invalid arguments for command resize_window: invalid type for field width: expected a number, "
             "found string")},
        {"__CORVANE_IPC__.invoke('dismiss_notification', {})",
         error("invalid arguments for command dismiss_notification: missing field notificationId")},
    };
    for (const auto& [script, expected] : calls) EXPECT_EQ(run(script), expected) << script;
  });

  // Exactly ready, exit_requested and exit, in that order: no other event reached the callback.
  EXPECT_EQ(events_, (std::vector{host::RunEventKind::ready, host::RunEventKind::exit_requested,
                                  host::RunEventKind::exit}));
  // The forwarders log from the host's pool, possibly after the loop has ended, so each line is
  // waited for before the lines are counted.
  for (const auto* forwarder : {"Forwarding notifications", "Forwarding commands", "Forwarding health"})
    EXPECT_TRUE(log_.wait_for(testing::debug("tessary_lib::connection::agent", forwarder))) << forwarder;
  const auto lines = log_.lines();
  const auto tray_missing = testing::error("tessary_lib", "Failed to get tray by id");
  const auto ready = testing::info("tessary_lib", "App is ready");
  // The tray lookup fails once and logs before the app reports ready; a second start of the
  // forwarders would show as a second debug line below.
  EXPECT_EQ(count(lines, tray_missing), 1U);
  EXPECT_EQ(count(lines, ready), 1U);
  EXPECT_LT(std::ranges::find(lines, tray_missing), std::ranges::find(lines, ready));
  for (const auto* forwarder : {"Forwarding notifications", "Forwarding commands", "Forwarding health"})
    EXPECT_EQ(count(lines, testing::debug("tessary_lib::connection::agent", forwarder)), 1U) << forwarder;
}

TEST_F(AppShellTest, WithoutWindowMainSetupLooksForNothing) {
  // Without window main, get_window finds nothing.
  run_app([](host::App& app) { EXPECT_FALSE(app.get_window("main").has_value()); }, false);
  const auto lines = log_.lines();
  EXPECT_EQ(count(lines, testing::info("tessary_lib", "App is ready")), 1U);
  // This test writes no Accessibility key, so a watcher that started would log its failure to open
  // it; none does, and no tray lookup fails either.
  EXPECT_EQ(count(lines, testing::error("tessary_lib", "Failed to get tray by id")), 0U);
  EXPECT_EQ(count(lines, testing::error("tessary_lib::helpers::window_sizing",
                                        "Failed to open registry key for TextScaleFactor.")),
            0U)
      << "the watcher did not start";
}

TEST_F(AppShellTest, TextScaleChangeResizesWindowMainOnce) {
  // Written before the run so the watcher finds the key when it starts; the later write of 150
  // scales logical sizes by 150/100.
  registry_.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:100");
  run_app([&](host::App& app) {
    const auto window = app.get_window("main");
    ASSERT_TRUE(window.has_value());
    const double scale = window->scale_factor().value();
    // Logical to physical with the window's own scale, truncated: at scale 1.25, 340 becomes 425.
    const auto physical = [scale](double logical) { return static_cast<std::uint32_t>(logical * scale); };

    EXPECT_EQ(run("__CORVANE_IPC__.invoke('resize_window', {width: 340, height: 212})"), value(nullptr));
    // The resize reaches the window asynchronously, so the size is polled rather than read once.
    EXPECT_TRUE(eventually([&] {
      return window->inner_size().value() == host::PhysicalSize{physical(340), physical(212)};
    }));

    const auto changed_at = std::chrono::steady_clock::now();
    // From 100 to 150: 340 x 212 becomes 340 x 1.5 = 510 by 212 x 1.5 = 318 logical pixels, which
    // must show within one second.
    registry_.write(Hive::current_user, kAccessibility, "TextScaleFactor", "dword:150");
    EXPECT_TRUE(eventually(
        [&] {
          return window->inner_size().value() == host::PhysicalSize{physical(510), physical(318)};
        },
        1s));
    EXPECT_LE(std::chrono::steady_clock::now() - changed_at, 1s);
    // Nothing follows the one resize.
    std::this_thread::sleep_for(300ms);
  });
  // Each size is logged once: the resize from the page and the one from the watcher; the 300 ms
  // sleep above leaves room for a repeat to show.
  const auto resizes = log_.lines("tessary_lib::helpers::window_sizing");
  const auto resize = [](const char* size) {
    return testing::debug("tessary_lib::helpers::window_sizing", std::string("Resizing window to ") + size);
  };
  EXPECT_EQ(count(resizes, resize("width: 340, height: 212")), 1U);
  EXPECT_EQ(count(resizes, resize("width: 510, height: 318")), 1U);
}

}  // namespace
// The records' JSON forms fix their key order; the page must see that order, not a sorted one.
TEST_F(AppShellTest, EventPayloadsReachThePageInTheirOwnKeyOrder) {
  const Notification reminder{.id = "n-1",
                              .title = NotificationTitle::RestartRequired,
                              .status = NotificationStatus::Pending,
                              .created_at = std::nullopt,
                              .deadline_at = 1'766'000'000,
                              .last_reminded_at = 1'765'500'000,
                              .custom_message = "Restart tonight",
                              .branding_text = std::nullopt};
  // ordered_json keeps insertion order, so the third payload puts zeta before alpha and y before
  // b; a sorted form would differ from compact_json's text.
  const nlohmann::ordered_json payloads[] = {
      std::vector{reminder},
      HealthStatus{.healthy = true, .version = "1.2.3", .error = std::nullopt},
      nlohmann::ordered_json{{"zeta", 1}, {"alpha", {{"y", 2}, {"b", 3}}}},
  };
  run_app([&](host::App& app) {
    // Registers a listener for the records event through the bridge; it pushes each payload's JSON
    // string onto window.heard.
    EXPECT_EQ(run(R"((async () => {
      window.heard = [];
      const ipc = window.__CORVANE_IPC__;
      await ipc.invoke('plugin:event|listen',
          { event: 'records', handler: ipc.callback((e) => window.heard.push(JSON.stringify(e.payload))) });
      return true;
    })())"),
              value(true));
    HostEventEmitter emitter(app);
    for (std::size_t i = 0; i < std::size(payloads); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(emitter.emit("records", payloads[i]).ok());
      // The page polls every 10 ms until the i-th payload has arrived; the doubled braces are
      // fmt's escape for literal braces in the script.
      EXPECT_EQ(run(fmt::format(R"(new Promise((resolve) => {{
        const check = () => window.heard.length > {} ? resolve(window.heard[{}]) : setTimeout(check, 10);
        check();
      }}))",
                                i, i)),
                value(compact_json(payloads[i])));
    }
  });
}

TEST_F(AppShellTest, EmitFailuresItCanSeeAreLogged) {
  std::optional<host::App> kept;
  run_app(
      [&](host::App& app) {
        // A copy of the App handle outlives the loop, so the second emit below happens after
        // run_app has returned.
        kept = app;
        HostEventEmitter emitter(app);
        // With no window main there is nothing to receive the event, and emit_or_log logs the
        // failure.
        agent::emit_or_log(emitter, "probe", {{"step", "no window"}});
      },
      false);
  ASSERT_TRUE(kept.has_value());
  HostEventEmitter after_the_loop(*kept);
  // After the loop has ended the same emit fails for another reason; each failure is logged
  // exactly once.
  agent::emit_or_log(after_the_loop, "probe", {{"step", "loop ended"}});

  const auto lines = log_.lines("tessary_lib::connection::agent");
  EXPECT_EQ(count(lines, testing::error("tessary_lib::connection::agent",
                                        "Failed to emit probe: there is no window to receive the event")),
            1U);
  EXPECT_EQ(count(lines, testing::error("tessary_lib::connection::agent",
                                        "Failed to emit probe: the event loop is not running")),
            1U);
}

}  // namespace corvane::app
