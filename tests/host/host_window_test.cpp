/*
 * Drives the real host window under an X display. Each test builds the app with the host test page
 * and runs its loop. Once the loop reports ready, a scenario runs on a thread of its own: it talks
 * to the page through PageDriver steps and to the app through its handle. The fixture routes page
 * calls first to the driver, then to an echo command, records every run event and keeps a data
 * folder for each test. Scenarios cover window settings, zoom, command refusals, call limits,
 * framing and navigation rules, exits, events, the bridge document and the tray icon.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "config/app_context.h"
#include "config/command_authority.h"
#include "host/app.h"
#include "host/app_state_linux.h"
#include "host/bridge_router.h"
#include "host/page_driver.h"

std::unique_ptr<corvane::config::AssetTable> make_host_test_page_assets();

namespace corvane::host {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Polls `condition` until it holds, for at most five seconds.
bool eventually(const std::function<bool()>& condition) {
  // The deadline is fixed once, and the loop sleeps 10 ms between checks.
  for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last check after the deadline, so a condition that turns true during the final sleep still
  // counts.
  return condition();
}

// Shape of a page step's answer when the script's value resolved.
json value(json outcome) {
  return {{"value", std::move(outcome)}};
}
// Shape of an answer when the script threw or the call was refused, carrying its text.
json error(std::string text) {
  return {{"error", std::move(text)}};
}

// Runs the app with the test page; a scenario runs on a thread of its own once
// the app is ready, and the loop ends after it.
class HostWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without DISPLAY GTK cannot open a window, so the test is skipped rather than failed.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-display.sh provides one)";
    // The folder name joins the random seed and the test name, so neither two tests nor two runs
    // with different seeds share data; it is cleared before the test and again in TearDown.
    data_dir_ = std::filesystem::temp_directory_path() /
                ("corvane-host-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_dir_);
  }
  void TearDown() override { std::filesystem::remove_all(data_dir_); }

  // Each build gets a fresh context with the test page assets, the shell plugin and this fixture's
  // data folder; the setup hook runs before the loop.
  Result<App> build_app(SetupHook setup = {}) {
    auto context = config::build_context();
    context.assets = make_host_test_page_assets();
    return AppBuilder()
        .shell_plugin()
        .local_data_dir(data_dir_)
        .setup(std::move(setup))
        .command_handler([this](Invocation& call) { return handle(call); })
        .build(std::move(context));
  }

  void run_app(std::function<void(App&)> scenario, SetupHook setup = {}) {
    auto built = build_app(std::move(setup));
    ASSERT_TRUE(built.ok()) << built.error().long_form();
    // The handle is copied here and again into the driver thread; all copies drive this same app,
    // since the scenario's exit ends this run.
    App app = *built;

    std::thread driver;
    auto ran = app.run([&](App& running, const RunEvent& event) {
      // Every event kind is recorded, so tests can check the order ready, exit_requested, exit.
      events_.push_back(event.kind);
      if (event.kind != RunEventKind::ready) return;
      // The scenario blocks on page answers that the loop delivers, so it cannot run on the loop's
      // thread; finish is called before exit(0), so the page driver is done before the loop ends.
      driver = std::thread([this, running, scenario] {
        App mine = running;
        scenario(mine);
        page_.finish();
        mine.exit(0);
      });
    });
    // run returns only once the loop has ended; the driver is joined then, and is not joinable if
    // ready never came.
    if (driver.joinable()) driver.join();
    ASSERT_TRUE(ran.ok()) << ran.error().long_form();
    EXPECT_EQ(*ran, 0);
  }

  // The page's steps, and an "echo" command answered later from the worker pool.
  bool handle(Invocation& call) {
    // Step calls from the page go to the driver first; only echo is answered here, and every other
    // name falls through as not handled.
    if (page_.handle(call)) return true;
    if (call.name != "echo") return false;
    app_for_echo_(call);
    return true;
  }

  // An empty json comes back when the page gave no answer, after the failure is recorded, so the
  // scenario can go on.
  json run(const std::string& script) {
    auto outcome = page_.run(script);
    EXPECT_TRUE(outcome.has_value()) << "the page did not answer: " << script;
    return outcome.value_or(json());
  }

  std::filesystem::path data_dir_;
  testing::PageDriver page_;
  std::vector<RunEventKind> events_;
  // By default echo answers at once, on the thread that handles the call, with the call's own
  // arguments; a test may replace it before run_app.
  std::function<void(Invocation&)> app_for_echo_ = [](Invocation& call) {
    call.responder.resolve(call.args);
  };
};

TEST_F(HostWindowTest, WindowMainExistsHiddenWithItsSettingsBeforeSetup) {
  bool had_window_at_setup = false;
  bool has_icon = false;
  bool rgba = false;
  run_app(
      [&](App& app) {
        const auto window = app.get_window("main");
        ASSERT_TRUE(window.has_value());
        EXPECT_FALSE(app.get_window("other").has_value());
        EXPECT_EQ(window->is_visible().value(), false);
        EXPECT_EQ(window->title().value(), "tessary");
        EXPECT_EQ(window->is_decorated().value(), false);
        EXPECT_EQ(window->is_resizable().value(), false);
        // Sizes are given in logical units and read back in physical pixels, so at scale 2 the 800
        // by 600 window reads 1600 by 1200.
        const double scale = window->scale_factor().value();
        EXPECT_EQ(window->inner_size().value(), (PhysicalSize{static_cast<std::uint32_t>(800 * scale),
                                                              static_cast<std::uint32_t>(600 * scale)}));

        // The page loads while the window is hidden, and keeps its data under the identifier's folder.
        EXPECT_EQ(run("localStorage.setItem('probe', '1'); location.href"),
                  value("corvane://localhost/index.html"));
        EXPECT_EQ(run("typeof window.__CORVANE__.shell.open"), value("function"));

        ASSERT_TRUE(window->set_size({340, 212}).ok());
        const PhysicalSize resized{static_cast<std::uint32_t>(340 * scale),
                                   static_cast<std::uint32_t>(212 * scale)};
        // GTK applies a new size in its next layout pass.
        EXPECT_TRUE(eventually([&] { return window->inner_size().value() == resized; }));
        // A zero width is refused.
        EXPECT_FALSE(window->set_size({0, 212}).ok());

        ASSERT_TRUE(window->show().ok());
        EXPECT_EQ(window->is_visible().value(), true);
        EXPECT_TRUE(eventually([&] { return window->inner_size().value() == resized; }));
        // A close request (it arrives as an event) only hides window main.
        app.run_on_main_thread([state = window->state()] { gtk_window_close(state->window); });
        EXPECT_TRUE(eventually([&] { return !window->is_visible().value(); }));
        EXPECT_TRUE(app.get_window("main").has_value());
      },
      [&](App& app) -> Result<void> {
        const auto window = app.get_window("main");
        had_window_at_setup = window.has_value();
        if (window) {
          GdkPixbuf* icon = gtk_window_get_icon(window->state()->window);
          has_icon = icon && gdk_pixbuf_get_width(icon) == 256;
          GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window->state()->window));
          rgba = gdk_screen_get_rgba_visual(screen) == nullptr ||
                 gtk_widget_get_visual(GTK_WIDGET(window->state()->window)) ==
                     gdk_screen_get_rgba_visual(screen);
        }
        return {};
      });
  EXPECT_TRUE(had_window_at_setup);
  EXPECT_TRUE(has_icon);
  EXPECT_TRUE(rgba);
  // The page's localStorage write lands in a folder named by the app's identifier, inside the data
  // folder.
  EXPECT_TRUE(std::filesystem::exists(data_dir_ / "com.velmora.tessary"));
  // Closing main only hid it, so the scenario's own exit is the only exit request.
  EXPECT_EQ(events_, (std::vector{RunEventKind::ready, RunEventKind::exit_requested, RunEventKind::exit}));
}

// A window made larger by a scale shows the page at that scale: the page's
// own width stays what it was.
TEST_F(HostWindowTest, PageZoomKeepsThePagesOwnSizeInAScaledWindow) {
  run_app([&](App& app) {
    const auto window = app.get_window("main");
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(window->show().ok());
    const struct {
      double window_width;
      double zoom;
      int page_width;
    } cases[] = {{340, 1.0, 340}, {510, 1.5, 340}, {850, 2.5, 340}, {510, 1.0, 510}, {255, 0.75, 340}};
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.window_width << " wide at zoom " << c.zoom);
      ASSERT_TRUE(window->set_size({c.window_width, 300}).ok());
      ASSERT_TRUE(window->set_page_zoom(c.zoom).ok());
      EXPECT_TRUE(eventually([&] { return run("window.innerWidth") == value(c.page_width); }))
          << run("window.innerWidth");
    }
    // A desktop scaled by its DPI (Xft.dpi): WebKit already draws the page larger by
    // the resolution over 96, and the zoom asked for is the whole scale nonetheless.
    const struct {
      int dots_per_inch;
      double window_width;
      double zoom;
    } scaled_desktops[] = {{120, 425, 1.25}, {144, 510, 1.5}, {144, 765, 2.25}, {120, 638, 1.875}};
    for (const auto& c : scaled_desktops) {
      SCOPED_TRACE(::testing::Message()
                   << c.dots_per_inch << " dpi, " << c.window_width << " wide at zoom " << c.zoom);
      app.run_on_main_thread([dpi = c.dots_per_inch] {
        // gtk-xft-dpi holds 1024ths of a dot per inch, so 120 dpi is written as 122880.
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi * 1024, nullptr);
      });
      ASSERT_TRUE(window->set_size({c.window_width, 300}).ok());
      ASSERT_TRUE(window->set_page_zoom(c.zoom).ok());
      EXPECT_TRUE(eventually([&] { return run("window.innerWidth") == value(340); }))
          << run("window.innerWidth");
    }
    // The dpi is reset, so the later refusal checks and later tests start from the desktop's own
    // setting.
    app.run_on_main_thread([] { gtk_settings_reset_property(gtk_settings_get_default(), "gtk-xft-dpi"); });
    // Zero, negative, NaN and infinite zooms are each refused.
    for (const double refused :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
      SCOPED_TRACE(refused);
      EXPECT_FALSE(window->set_page_zoom(refused).ok());
    }
  });
}

TEST_F(HostWindowTest, PageCallsGetTheirAnswersOrTheExactRefusal) {
  // Echo answers from a detached thread, so this test covers a reply that reaches the page from
  // outside the loop's thread.
  app_for_echo_ = [](Invocation& call) {
    std::thread([call] { call.responder.resolve(call.args); }).detach();
  };
  run_app([&](App&) {
    // Each text must match exactly: refusals by the authority, an unknown command, a granted
    // command aimed at a missing window, a missing handler field and a refused shell path each
    // give their own text.
    const std::pair<std::string, json> cases[] = {
        {"__CORVANE_IPC__.invoke('echo', {a: 1, b: 'two'})", value({{"a", 1}, {"b", "two"}})},
        {"__CORVANE_IPC__.invoke('plugin:window|close', {label: 'main'})",
         error("Command plugin:window|close not allowed by ACL")},
        {"__CORVANE_IPC__.invoke('plugin:window|set_size', {label: 'main'})",
         error("Command plugin:window|set_size not allowed by ACL")},
        {"__CORVANE_IPC__.invoke('plugin:shell|execute', {program: 'sh'})",
         error("Command plugin:shell|execute not allowed by ACL")},
        {"__CORVANE_IPC__.invoke('no_such_command')", error("command no_such_command not found")},
        {"__CORVANE_IPC__.invoke('plugin:window|is_visible', {label: 'main'})", value(false)},
        {"__CORVANE_IPC__.invoke('plugin:window|is_visible', {label: 'nope'})",
         error("window not found: nope")},
        {"__CORVANE_IPC__.invoke('plugin:event|listen', {event: 'x'})", error("missing field handler")},
        {"__CORVANE_IPC__.invoke('plugin:app|version')", value("0.0.0")},
        {"__CORVANE_IPC__.invoke('plugin:shell|open', {path: 'file:///etc/passwd'})",
         error("Not allowed to open path file:///etc/passwd")},
    };
    for (const auto& [script, expected] : cases) EXPECT_EQ(run(script), expected) << script;
  });
}

TEST_F(HostWindowTest, CallsBeyondTheBoundsAreRefusedBeforeTheyAreRead) {
  // Nesting past 64 levels and text past 1048576 bytes are refused. nested(63) inside the call's
  // outer object reaches exactly 64 levels and passes. 2**19 + 1 copies of é take two UTF-8 bytes
  // each and go over the limit. 2**20 - 30 x's, with two quotes and the 22-byte wrapper, come to
  // 2**20 - 6 bytes and pass.
  run_app([&](App&) {
    // The page posts the call's text itself, past invoke, as a hostile page may.
    const std::pair<std::string_view, json> cases[] = {
        {"nested(100000)", "page call refused: nested deeper than 64 levels"},
        {"'[{\"a\":'.repeat(50000)", "page call refused: nested deeper than 64 levels"},
        {"nested(63)", "echoed"},
        {"JSON.stringify('x'.repeat(2 ** 21))", "page call refused: larger than 1048576 bytes"},
        {"JSON.stringify('\u00e9'.repeat(2 ** 19 + 1))", "page call refused: larger than 1048576 bytes"},
        {"JSON.stringify('x'.repeat(2 ** 20 - 30))", "echoed"},
    };
    // Each step posts the raw text and reports either the refusal text or 'echoed' when the value
    // comes back equal to what was sent.
    for (const auto& [args, expected] : cases) {
      EXPECT_EQ(run(fmt::format(R"((async () => {{
        const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
        const args = {};
        const text = await __CORVANE_IPC__.post(`{{"cmd":"echo","args":${{args}}}}`);
        const answer = JSON.parse(text);
        return 'error' in answer ? answer.error : JSON.stringify(answer.value) === args && 'echoed';
      }})())",
                                args)),
                value(expected))
          << args;
    }
  });
}

// The JSON library converts what it is asked to read: a boolean, a fraction, or a
// number out of range (a float that way is undefined behaviour). No command of
// the framework reads such a value, and a refused call leaves the page's things alone.
TEST_F(HostWindowTest, FrameworkCommandsReadOnlyArgumentsOfTheirOwnType) {
  run_app([&](App&) {
    const auto make_image = R"((async () => {
      const bytes = Array.from(new Uint8Array(await (await fetch('/assets/tray.png')).arrayBuffer()));
      return __CORVANE_IPC__.invoke('plugin:image|from_bytes', { bytes });
    })())";
    // The first image resource of the run gets id 1.
    ASSERT_EQ(run(make_image), value(1));
    // The range in each text comes from the field's type: rid takes 0 to 4294967295, so 4294967296
    // + 1, -1 and 1.5 are all outside it.
    const auto rid_refused = [](std::string_view found) {
      return error(fmt::format("invalid type for field rid: expected an integer from 0 to 4294967295, found {}", found));
    };
    const auto handler_refused =
        error("invalid type for field handler: expected an integer from -9223372036854775808 to "
              "9223372036854775807, found number");
    const std::pair<std::string_view, json> cases[] = {
        {"'plugin:resources|close', {rid: true}", rid_refused("boolean")},
        {"'plugin:resources|close', {rid: 4294967296 + 1}", rid_refused("number")},
        {"'plugin:resources|close', {rid: -1}", rid_refused("number")},
        {"'plugin:resources|close', {rid: 1.5}", rid_refused("number")},
        {"'plugin:resources|close', {rid: '1'}", rid_refused("string")},
        {"'plugin:event|listen', {event: 'x', handler: 1.9}", handler_refused},
        {"'plugin:event|listen', {event: 'x', handler: 1e300}", handler_refused},
        {"'plugin:event|unlisten', {event: 'x', eventId: -1}",
         error("invalid type for field eventId: expected an integer from 0 to 18446744073709551615, found number")},
        {"'plugin:image|from_bytes', {bytes: [256, -1, 1.5, true]}",
         error("invalid type for field bytes[0]: expected an integer from 0 to 255, found number")},
        {"'plugin:image|from_bytes', {bytes: [137, true]}",
         error("invalid type for field bytes[1]: expected an integer from 0 to 255, found boolean")},
        {"'plugin:image|from_bytes', {bytes: []}",
         error("failed to decode the image\n\nCaused by:\n    the image has no bytes")},
        {"'plugin:tray|new', {options: 5}",
         error("invalid type for field options: expected an object, found number")},
    };
    // Every call must be refused with its exact text.
    for (const auto& [call, expected] : cases) {
      EXPECT_EQ(run(fmt::format("__CORVANE_IPC__.invoke({})", call)), expected) << call;
    }
    // Nothing was made or released: the next resource is 2, and resource 1 is still there.
    EXPECT_EQ(run(make_image), value(2));
    EXPECT_EQ(run("__CORVANE_IPC__.invoke('plugin:resources|close', {rid: 1})"), value(nullptr));
  });
}

TEST_F(HostWindowTest, CallTextIsReadWholeWithItsLength) {
  run_app([&](App&) {
    // A NUL before or after the JSON makes the whole text malformed, so the text is read to its
    // full length; a NUL escaped inside a JSON string is kept, giving the three-byte value x, NUL,
    // y.
    const std::pair<std::string_view, json> cases[] = {
        {R"('{"cmd":"echo","args":{"a":1}}\u0000garbage')", "malformed page call"},
        {R"('{"cmd":"echo","args":{"a":1}}\u0000')", "malformed page call"},
        {R"('\u0000{"cmd":"echo","args":{"a":1}}')", "malformed page call"},
        {R"('{"cmd":"echo","args":{"a":"x\\u0000y"}}')", {{"a", std::string("x\0y", 3)}}},
    };
    for (const auto& [text, expected] : cases) {
      EXPECT_EQ(run(fmt::format("__CORVANE_IPC__.post({}).then((reply) => JSON.parse(reply)).then("
                                "(answer) => 'error' in answer ? answer.error : answer.value)",
                                text)),
                value(expected))
          << text;
    }
  });
}

// A document inside the page, whatever its origin, is not the app: frames of
// other documents are not loaded, and a frame's own calls are refused.
TEST_F(HostWindowTest, NoFrameOfThePageIsServed) {
  run_app([&](App&) {
    // Frames written by the page send back through postMessage the answers to their two calls, app
    // name and echo, and both are refused by the authority.
    const json refused = json::array({{{"error", "Command plugin:app|name not allowed by ACL"}},
                                      {{"error", "Command echo not allowed by ACL"}}});
    const json not_loaded = "refused by frame-src";
    const auto written_by_the_page =
        "document.body.append(frame); frame.contentDocument.write(hostile); frame.contentDocument.close()";
    const std::pair<std::string, json> frames[] = {
        {"frame.sandbox = 'allow-scripts'; frame.src = '/frame.html'", not_loaded},
        {"frame.sandbox = 'allow-scripts allow-same-origin'; frame.src = '/frame.html'", not_loaded},
        {"frame.src = '/frame.html'", not_loaded},
        // The navigation policy lets a frame hold no document but an empty one. Its
        // refusal sends no event: a hostile document would have answered within the pause.
        {"frame.srcdoc = hostile; setTimeout(() => resolve(frame.contentDocument.body.childElementCount ? "
         "'loaded' : 'empty'), 500)",
         "empty"},
        {written_by_the_page, refused},
        {fmt::format("frame.sandbox = 'allow-scripts allow-same-origin'; {}", written_by_the_page), refused},
    };
    // Each setup runs inside a promise that settles on the first of these: a message from the
    // frame, a content-security refusal, or the srcdoc case's timer. The frame is removed
    // afterwards.
    for (const auto& [setup, expected] : frames) {
      EXPECT_EQ(run(fmt::format(R"((async () => {{
        const hostile = await (await fetch('/frame.html')).text();
        const frame = document.createElement('iframe');
        return new Promise((resolve) => {{
          window.addEventListener('message', (e) => e.source === frame.contentWindow && resolve(e.data));
          document.addEventListener('securitypolicyviolation',
              (e) => resolve(`refused by ${{e.effectiveDirective}}`), {{ once: true }});
          {};
          if (!frame.isConnected) document.body.append(frame);
        }}).finally(() => frame.remove());
      }})())",
                                setup)),
                value(expected))
          << setup;
    }
  });
}

TEST_F(HostWindowTest, TheMainFrameStaysOnTheAppOriginWhileASubframeMayBeEmpty) {
  run_app([&](App&) {
    const std::string_view escapes[] = {
        "location.href = 'about:blank'",
        "location.replace('about:blank')",
        "window.open('about:blank', '_self')",
    };
    for (const auto escape : escapes) {
      SCOPED_TRACE(escape);
      // The step never ends: the page that runs it is left.
      ASSERT_TRUE(page_.start(fmt::format("new Promise(() => {{ {}; }})", escape)));
      EXPECT_EQ(run("location.href"), value("corvane://localhost/index.html"));
    }
    // The marker survives loading about:blank in a subframe, so the main page was not replaced.
    EXPECT_EQ(run(R"(window.marker = 'kept'; new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.onload = () => resolve(frame.contentWindow.location.href);
      frame.src = 'about:blank';
      document.body.append(frame);
    }))"),
              value("about:blank"));
    EXPECT_EQ(run("window.marker"), value("kept"));
  });
}

TEST_F(HostWindowTest, AnExitAskedForBeforeTheLoopRunsEndsItOnceItRuns) {
  // The exit is asked for either before run, from the setup hook, or from the ready handler; both
  // must end with code 3.
  for (const bool from_setup : {true, false}) {
    SCOPED_TRACE(from_setup ? "from the setup hook" : "from the ready handler");
    auto built = build_app(from_setup ? SetupHook([](App& app) -> Result<void> {
      app.exit(3);
      return {};
    })
                                      : SetupHook());
    ASSERT_TRUE(built.ok()) << built.error().long_form();
    App app = *built;
    // A loop that ignored the request would run on: another exit, from a
    // thread of its own, ends it with another code.
    std::promise<void> returned;
    // If run has not returned within ten seconds, the rescue thread exits with 99, so a loop that
    // ignored the first request fails the test instead of hanging it.
    std::thread rescue([app, ended = returned.get_future()] {
      if (ended.wait_for(10s) == std::future_status::timeout) app.exit(99);
    });
    std::vector<std::pair<RunEventKind, int>> events;
    auto ran = app.run([&](App& running, const RunEvent& event) {
      events.emplace_back(event.kind, event.exit_code);
      if (!from_setup && event.kind == RunEventKind::ready) running.exit(3);
    });
    // Set as soon as run returns, so the rescue thread stops waiting at once.
    returned.set_value();
    rescue.join();
    ASSERT_TRUE(ran.ok()) << ran.error().long_form();
    EXPECT_EQ(*ran, 3);
    // Even an exit asked for in setup comes after ready, and ready carries code 0.
    EXPECT_EQ(events,
              (std::vector<std::pair<RunEventKind, int>>{
                  {RunEventKind::ready, 0}, {RunEventKind::exit_requested, 3}, {RunEventKind::exit, 3}}));
  }
}

// SIGTERM ends the process unless the app asked for it as an exit request.
TEST_F(HostWindowTest, ATerminateRequestEndsTheLoopOnceTheAppAsksForIt) {
  auto built = build_app();
  ASSERT_TRUE(built.ok()) << built.error().long_form();
  App app = *built;
  // SIGTERM becomes an exit request carrying 143.
  app.exit_on_terminate_request(143);
  std::vector<std::pair<RunEventKind, int>> events;
  auto ran = app.run([&](App&, const RunEvent& event) {
    events.emplace_back(event.kind, event.exit_code);
    // Raised from the ready handler, so the signal arrives while the loop runs.
    if (event.kind == RunEventKind::ready) std::raise(SIGTERM);
  });
  ASSERT_TRUE(ran.ok()) << ran.error().long_form();
  EXPECT_EQ(*ran, 143);
  EXPECT_EQ(events, (std::vector<std::pair<RunEventKind, int>>{
                        {RunEventKind::ready, 0}, {RunEventKind::exit_requested, 143}, {RunEventKind::exit, 143}}));
}

TEST_F(HostWindowTest, EventsFromAWorkerReachEveryListener) {
  run_app([&](App& app) {
    // Three listeners are made and the third is removed, so two of them hear each emit; the first
    // listener's id is kept to check the event object.
    const auto listening = run(R"((async () => {
      window.heard = [];
      const ipc = window.__CORVANE_IPC__;
      const listen = (tag) => ipc.invoke('plugin:event|listen',
          { event: 'notification', handler: ipc.callback((e) => window.heard.push([tag, e])) });
      const first = await listen('first');
      await listen('second');
      const dropped = await listen('dropped');
      await ipc.invoke('plugin:event|unlisten', { event: 'notification', eventId: dropped });
      return first;
    })())");
    ASSERT_TRUE(listening.contains("value")) << listening;
    const auto first_id = listening["value"];

    std::promise<void> emitted;
    // Emitted from one of the app's workers, not from the loop's thread.
    app.spawn([&] {
      EXPECT_TRUE(app.emit("notification", json::array({{{"id", "n1"}}})).ok());
      // Nobody listens to it: taken at once, with no trip to the loop's thread.
      bool unheard_taken = false;
      EXPECT_TRUE(app.emit("other-event", 1, [&] { unheard_taken = true; }).ok());
      EXPECT_TRUE(unheard_taken);
      emitted.set_value();
    });
    emitted.get_future().wait();

    // Polled in the page until both listeners have run.
    const auto heard = run(R"(new Promise((resolve) => {
      const check = () => window.heard.length >= 2 ? resolve(window.heard) : setTimeout(check, 10);
      check();
    }))");
    ASSERT_TRUE(heard.contains("value")) << heard;
    ASSERT_EQ(heard["value"].size(), 2U) << heard;
    EXPECT_EQ(heard["value"][0][0], "first");
    // Each listener gets the event name, its own listener id and the payload.
    EXPECT_EQ(
        heard["value"][0][1],
        json({{"event", "notification"}, {"id", first_id}, {"payload", json::array({{{"id", "n1"}}})}}));
    EXPECT_EQ(heard["value"][1][0], "second");

    // Heard: taken once the page has run its listeners.
    std::atomic<bool> taken = false;
    // Here the callback fires only after the page has run its listeners.
    app.spawn([&] { EXPECT_TRUE(app.emit("notification", 2, [&] { taken = true; }).ok()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!taken && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(taken);
  });
}

// An event queued for the loop's thread when the loop ends is dropped; whoever
// waits for the page to take it is released all the same.
TEST_F(HostWindowTest, AnEventDroppedWhenTheLoopEndsReleasesItsWaiter) {
  run_app([&](App& app) {
    const auto listening = run(R"(window.__CORVANE_IPC__.invoke('plugin:event|listen',
        { event: 'notification', handler: window.__CORVANE_IPC__.callback(() => {}) }))");
    ASSERT_TRUE(listening.contains("value")) << listening;

    // The loop's thread is held while the event is queued, then ends the loop.
    std::promise<void> holding;
    std::promise<void> queued;
    // The loop's thread runs this closure and blocks until the emit is queued, then asks to exit,
    // so the queued event is dropped rather than delivered.
    app.run_on_main_thread([&, app, queued_future = queued.get_future().share()] {
      holding.set_value();
      queued_future.wait();
      app.exit(0);
    });
    holding.get_future().wait();
    std::promise<void> taken;
    // The callback must still run for the dropped event, or the wait below times out.
    EXPECT_TRUE(app.emit("notification", 1, [&] { taken.set_value(); }).ok());
    queued.set_value();
    EXPECT_EQ(taken.get_future().wait_for(10s), std::future_status::ready);
  });
}

// The page's listeners for the retained event "kept", the plain event "plain" and
// "marker"; each heard payload goes to window.heard.
constexpr auto kListenForKeptPlainAndMarker = R"((async () => {
  window.heard = [];
  const ipc = window.__CORVANE_IPC__;
  for (const event of ['kept', 'plain', 'marker'])
    await ipc.invoke('plugin:event|listen', { event, handler: ipc.callback((e) => window.heard.push([e.event, e.payload])) });
  return true;
})())";

// What the page heard up to "marker", which native code emits after everything
// the test looks for: the page runs events in the order they are sent.
constexpr auto kHeardUpToMarker = R"(new Promise((resolve) => {
  const check = () => window.heard.some(([event]) => event === 'marker') ? resolve(window.heard) : setTimeout(check, 10);
  check();
}))";

TEST_F(HostWindowTest, ARetainedEventReachesAPageThatListensLateOrIsLoadedAgain) {
  run_app([&](App& app) {
    // Runs emits on a worker and waits for it, so each batch is sent before the next page step.
    const auto emit_from_worker = [&](const std::function<void()>& emits) {
      std::promise<void> emitted;
      app.spawn([&] {
        emits();
        emitted.set_value();
      });
      emitted.get_future().wait();
    };
    // Before any page listens: the latest retained payload is kept, a plain event is not.
    emit_from_worker([&] {
      EXPECT_TRUE(app.emit_retained("kept", "Acme IT, first").ok());
      EXPECT_TRUE(app.emit_retained("kept", "Acme IT").ok());
      EXPECT_TRUE(app.emit("plain", 1).ok());
    });
    EXPECT_EQ(run(kListenForKeptPlainAndMarker), value(true));
    emit_from_worker([&] { EXPECT_TRUE(app.emit("marker", nullptr).ok()); });
    // Only the latest retained payload was replayed, the plain event was lost, and marker closes
    // what was heard.
    EXPECT_EQ(run(kHeardUpToMarker), value(json::array({{"kept", "Acme IT"}, {"marker", nullptr}})));

    // Heard as it comes while the page listens; an empty text stays a text.
    emit_from_worker([&] { EXPECT_TRUE(app.emit_retained("kept", "").ok()); });

    // A page loaded again listens afresh and gets the latest.
    // The old page must not ask for the next step before it goes.
    ASSERT_TRUE(page_.start("new Promise(() => location.reload())"));
    // The reloaded page listens afresh, and the retained empty text is replayed to it as a string,
    // not as null.
    EXPECT_EQ(run(kListenForKeptPlainAndMarker), value(true));
    emit_from_worker([&] { EXPECT_TRUE(app.emit("marker", nullptr).ok()); });
    EXPECT_EQ(run(kHeardUpToMarker), value(json::array({{"kept", ""}, {"marker", nullptr}})));
  });
}

// The framework commands that docs/bridge.md names in its Commands section: those
// before "Granted but not served" as served, those after it as not served.
struct DocumentedCommands {
  std::set<std::string> served;
  std::set<std::string> not_served;
};

DocumentedCommands documented_commands() {
  std::ifstream file(BRIDGE_DOC);
  std::stringstream text;
  text << file.rdbuf();
  const auto doc = text.str();
  // Each search starts from the heading before it, so the three headings must appear in this
  // order; if any is missing, both lists are empty.
  const auto commands = doc.find("\n## Commands");
  const auto not_served = doc.find("\n### Granted but not served", commands);
  const auto events = doc.find("\n## Events", not_served);
  if (commands == std::string::npos || not_served == std::string::npos || events == std::string::npos) return {};
  const auto keys = [&](std::size_t from, std::size_t to) {
    // Keys are plugin:name|command in lowercase letters and underscores; a key mentioned twice
    // counts once.
    static const std::regex key(R"(plugin:[a-z_]+\|[a-z_]+)");
    std::set<std::string> found;
    const auto begin = doc.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end = doc.begin() + static_cast<std::ptrdiff_t>(to);
    for (std::sregex_iterator it(begin, end, key), last; it != last; ++it) found.insert(it->str());
    return found;
  };
  return {keys(commands, not_served), keys(not_served, events)};
}

TEST_F(HostWindowTest, BridgeDocumentSaysWhichGrantedCommandsAreServed) {
  const auto doc = documented_commands();
  ASSERT_FALSE(doc.served.empty() || doc.not_served.empty()) << "no Commands section with both lists in " BRIDGE_DOC;
  std::set<std::string> granted;
  const auto authority = config::make_main_window_authority();
  // The granted keys come from the same authority the app uses.
  for (const auto& [key, grants] : authority.allowed()) granted.insert(key);
  std::set<std::string> documented = doc.served;
  documented.insert(doc.not_served.begin(), doc.not_served.end());
  EXPECT_EQ(documented, granted);
  // Equal sizes show that no key sits in both lists.
  EXPECT_EQ(documented.size(), doc.served.size() + doc.not_served.size()) << "a command is in both lists";

  run_app([&](App&) {
    for (const auto& key : granted) {
      // A window that does not exist keeps a served command from acting on window main.
      const auto answer = run(fmt::format("__CORVANE_IPC__.invoke('{}', {{label: 'nope'}})", key));
      // A command counts as served when its answer is anything other than the not-found text for
      // its key, for example window not found: nope.
      const bool served = answer != error(not_found_text(key));
      EXPECT_EQ(served, doc.served.contains(key)) << key << " answers " << answer;
    }
  });
}

// A loopback TCP port that counts who connects to it.
class LoopbackListener {
 public:
  LoopbackListener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    // The address is zeroed, so its port is 0, the system picks a free one, and getsockname reads
    // it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(socket_, 8);
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { ::close(socket_); }
  std::uint16_t port() const { return port_; }
  bool was_reached() const {
    // The socket is non-blocking, so accept returns at once: a queued connection counts as
    // reached, and none gives -1.
    const int peer = ::accept(socket_, nullptr, nullptr);
    if (peer >= 0) ::close(peer);
    return peer >= 0;
  }

 private:
  int socket_;
  std::uint16_t port_ = 0;
};

TEST_F(HostWindowTest, PagesStayOnTheAppOrigin) {
  LoopbackListener remote;
  run_app([&](App&) {
    const auto remote_image = fmt::format(R"(new Promise((resolve) => {{
      const image = new Image();
      image.onload = () => resolve('loaded');
      image.onerror = () => resolve('blocked');
      image.src = 'http://127.0.0.1:{}/logo.png';
    }}))",
                                          remote.port());
    EXPECT_EQ(run(remote_image), value("blocked"));
    // The image failed and nothing connected to the port, so the request never left the page.
    EXPECT_FALSE(remote.was_reached());

    // The navigation is ignored: window.open returns null, and after 200 ms the page is still on
    // the app's index.
    EXPECT_EQ(run("location.href = 'http://example.org/'; 1"), value(1));
    EXPECT_EQ(run("window.open('corvane://localhost/index.html') === null"), value(true));
    EXPECT_EQ(run("new Promise((r) => setTimeout(() => r(location.href), 200))"),
              value("corvane://localhost/index.html"));
    // Every path of the origin answers; a missing one with the page shell.
    const auto shell = json::array({"text/html", true});
    // Each fetch yields its Content-Type and whether the body is the shell page. Unreadable
    // escapes and missing paths get the shell, and %2E decodes to a dot, so page.css is served as
    // CSS. Other hosts fail to load.
    const std::pair<std::string_view, json> requests[] = {
        {"corvane://localhost", shell},
        {"/", shell},
        {"/no/such/file.png", shell},
        {"/assets/%zz.png", shell},
        {"/assets/%00", shell},
        {"/assets/page%2Ecss", json::array({"text/css", false})},
        {"corvane://localhost.example/index.html", "TypeError: Load failed"},
        {"corvane://other/index.html", "TypeError: Load failed"},
    };
    for (const auto& [path, expected] : requests) {
      EXPECT_EQ(run(fmt::format("fetch('{}').then(async (r) => [r.headers.get('Content-Type'), "
                                "(await r.text()).includes('corvane host')], (e) => String(e))",
                                path)),
                value(expected))
          << path;
    }
  });
}

// xdotool presses this process's tray icon: the pointer goes onto the icon's own
// window (the XEmbed plug titled "tray") where the X server has it at that moment,
// which may no longer be where the tray first put it.
bool click_own_tray_icon() {
  // --sync waits until the window exists, %1 picks the first match, and the pointer lands 4 pixels
  // inside its corner; an exit status of 0 means every xdotool step succeeded.
  const auto command = fmt::format(
      "xdotool search --sync --all --pid {} --name '^tray$' mousemove --sync --window %1 4 4 click 1 "
      ">/dev/null",
      ::getpid());
  return std::system(command.c_str()) == 0;
}

TEST_F(HostWindowTest, TrayIconReportsItsRectangleAndPresses) {
  run_app([&](App& app) {
    // The script returns five results: the new tray's pair, the lookup by id, a lookup of an
    // unknown id, the set_icon error for the closed image, and the refusal of bytes that are no
    // image.
    const auto created = run(R"((async () => {
      const ipc = window.__CORVANE_IPC__;
      window.trayEvents = [];
      const bytes = Array.from(new Uint8Array(await (await fetch('/assets/tray.png')).arrayBuffer()));
      const image = await ipc.invoke('plugin:image|from_bytes', { bytes });
      const handler = ipc.callback((e) => window.trayEvents.push(e));
      const created = await ipc.invoke('plugin:tray|new',
          { options: { id: 'tray', tooltip: 'Velmora', icon: image, handler } });
      await ipc.invoke('plugin:resources|close', { rid: image });
      const released = await ipc.invoke('plugin:tray|set_icon', { rid: created[0], icon: image })
          .catch((error) => error);
      return [created, await ipc.invoke('plugin:tray|get_by_id', { id: 'tray' }),
              await ipc.invoke('plugin:tray|get_by_id', { id: 'none' }), released,
              await ipc.invoke('plugin:image|from_bytes', { bytes: [1, 2, 3] }).catch(() => 'not an image')];
    })())");
    ASSERT_TRUE(created.contains("value")) << created;
    EXPECT_EQ(created["value"][0][1], "tray");
    EXPECT_EQ(created["value"][1], created["value"][0][0]);
    EXPECT_EQ(created["value"][2], nullptr);
    // The closed image's id is one below the tray's resource id, since the tray resource is made
    // right after it.
    EXPECT_EQ(created["value"][3],
              fmt::format("image resource {} does not exist", created["value"][0][0].get<int>() - 1));
    EXPECT_EQ(created["value"][4], "not an image");

    const auto tray = app.tray_by_id("tray");
    ASSERT_TRUE(tray.has_value());
    std::optional<Rect> rect;
    // The tray places the icon some time after creation, so its rectangle is polled.
    ASSERT_TRUE(eventually([&] { return (rect = tray->rect().value()).has_value(); }))
        << "the tray never placed the icon";
    EXPECT_GT(rect->size.width, 0U);

    ASSERT_TRUE(click_own_tray_icon());
    // A left click gives two events: button down, then up.
    const auto events = run(R"(new Promise((resolve) => {
      const check = () => window.trayEvents.length >= 2 ? resolve(window.trayEvents) : setTimeout(check, 10);
      check();
    }))");
    ASSERT_TRUE(events.contains("value")) << events;
    const auto& press = events["value"][0];
    EXPECT_EQ(press["type"], "Click");
    EXPECT_EQ(press["id"], "tray");
    EXPECT_EQ(press["button"], "Left");
    EXPECT_EQ(press["buttonState"], "Down");
    rect = tray->rect().value();  // the tray may have settled the icon since
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(press["rect"], json({{"position", {{"x", rect->position.x}, {"y", rect->position.y}}},
                                   {"size", {{"width", rect->size.width}, {"height", rect->size.height}}}}));
    EXPECT_EQ(events["value"][1]["buttonState"], "Up");

    // Removal answers null, and afterwards the native handle finds no tray and its rectangle call
    // fails.
    EXPECT_EQ(run("__CORVANE_IPC__.invoke('plugin:tray|remove_by_id', {id: 'tray'})"), value(nullptr));
    EXPECT_FALSE(app.tray_by_id("tray").has_value());
    EXPECT_FALSE(tray->rect().ok());
  });
}

}  // namespace
}  // namespace corvane::host
