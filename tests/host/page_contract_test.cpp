/*
 * Pins the shapes the page bridge relies on: tray events as JSON, mouse button numbers, and the
 * answer and dispatch scripts sent to the page. It also covers per-window event listeners with
 * retained payloads, the app origin check and which addresses may be handed to the shell. Each
 * test compares against literal expected values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "host/app_origin.h"
#include "host/event_listeners.h"
#include "host/page_scripts.h"
#include "host/shell_address.h"
#include "host/tray_event.h"

namespace corvane::host {
namespace {

TEST(TrayEvent, HasTheShapeOfTheBridgeContract) {
  // Enum values serialise as capitalised names, the position as x and y, and the rect as a nested
  // position and size with width and height; a default rect still appears, with zero size.
  const TrayEvent event{TrayEventType::click, "tray",       MouseButton::left,
                        ButtonState::down,    {1800, 1060}, Rect{{1790, 1050}, {24, 24}}};
  EXPECT_EQ(to_json(event), nlohmann::json::parse(R"({"type": "Click", "id": "tray", "button": "Left",
      "buttonState": "Down", "position": {"x": 1800, "y": 1060},
      "rect": {"position": {"x": 1790, "y": 1050}, "size": {"width": 24, "height": 24}}})"));

  const TrayEvent release{
      TrayEventType::double_click, "tray", MouseButton::right, ButtonState::up, {5, 6}, {}};
  const auto json = to_json(release);
  EXPECT_EQ(json["type"], "DoubleClick");
  EXPECT_EQ(json["button"], "Right");
  EXPECT_EQ(json["buttonState"], "Up");
  EXPECT_EQ(json["rect"]["size"]["width"], 0);
}

TEST(TrayEvent, NamesOnlyTheThreeMainButtons) {
  // Only numbers 1, 2 and 3 map to left, middle and right; 0, 8 and 9 give no button.
  const struct {
    unsigned number;
    std::optional<MouseButton> button;
  } cases[] = {{1, MouseButton::left}, {2, MouseButton::middle}, {3, MouseButton::right},
               {0, std::nullopt},      {8, std::nullopt},      {9, std::nullopt}};
  for (const auto& [number, button] : cases) EXPECT_EQ(mouse_button(number), button) << number;
}

TEST(PageScripts, AnswersAndDispatchesAreJson) {
  EXPECT_EQ(nlohmann::json::parse(reply_text(true, {1, 2})), nlohmann::json::parse(R"({"value": [1, 2]})"));
  EXPECT_EQ(nlohmann::json::parse(reply_text(false, "Command x not allowed by ACL")),
            nlohmann::json::parse(R"({"error": "Command x not allowed by ACL"})"));
  EXPECT_EQ(nlohmann::json::parse(reply_text(true, nullptr)), nlohmann::json::parse(R"({"value": null})"));
  // The dispatch script checks for the bridge object before calling it, so on a page without the
  // bridge the call is skipped.
  EXPECT_EQ(
      dispatch_script(7, {{"event", "notification"}, {"id", 3}}),
      R"(window.__CORVANE_IPC__ && window.__CORVANE_IPC__.dispatch(7, {"event":"notification","id":3});)");
  // Text that is not valid UTF-8 must not break the answer.
  EXPECT_NO_THROW((void)reply_text(true, std::string("\xff\xfe")));
}

TEST(EventListeners, ReachTheirWindowsUntilForgotten) {
  EventListeners listeners;
  // listen returns an id that differs even for the same window and event; of counts across all
  // windows unless a window is given.
  const auto first = listeners.listen("main", "notification", 7).id;
  const auto second = listeners.listen("main", "notification", 8).id;
  const auto other = listeners.listen("other", "notification", 7).id;
  listeners.listen("main", "health", 9);
  EXPECT_NE(first, second);
  EXPECT_EQ(listeners.of("notification").size(), 3U);
  EXPECT_EQ(listeners.of("notification", "other").size(), 1U);

  listeners.unlisten("other", "notification", first);  // another window's id does nothing
  EXPECT_EQ(listeners.of("notification").size(), 3U);
  listeners.unlisten("main", "notification", first);
  EXPECT_EQ(listeners.of("notification").size(), 2U);

  // forget_window drops every listener of that window, whatever its event, so the health listener
  // goes as well.
  listeners.forget_window("main");
  const auto left = listeners.of("notification");
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left.front().id, other);
  EXPECT_TRUE(listeners.of("health").empty());
}

TEST(EventListeners, HandTheLatestRetainedPayloadToWhoeverListensLater) {
  EventListeners listeners;
  // retain returns whether any listener heard the payload; with none listening both calls return
  // false, and only the latest payload is handed to a later listener.
  EXPECT_FALSE(listeners.retain("set-branding-message", "Acme IT, first"));
  EXPECT_FALSE(listeners.retain("set-branding-message", "Acme IT"));
  const auto first = listeners.listen("main", "set-branding-message", 7);
  EXPECT_EQ(first.retained, nlohmann::ordered_json("Acme IT"));
  EXPECT_FALSE(listeners.listen("main", "notification", 8).retained.has_value());

  EXPECT_TRUE(listeners.retain("set-branding-message", ""));
  // The retained payload outlives forget_window, so a reloaded page receives it when it listens
  // again.
  listeners.forget_window("main");
  // The page loaded again: an empty text is still a text.
  EXPECT_EQ(listeners.listen("main", "set-branding-message", 9).retained, nlohmann::ordered_json(""));
}

// A payload retained while a page starts listening reaches that page one way
// or the other: handed to it as it listens, or sent because it listens.
TEST(EventListeners, APageThatStartsListeningDuringARetainMissesNothing) {
  // Many rounds race retain against listen. Whichever way a round falls, the page must get the
  // text either from retain reaching its listener or from listen handing it over. heard is written
  // by the emitter and read only after join, which orders the two.
  for (int round = 0; round < 2000; ++round) {
    EventListeners listeners;
    const nlohmann::ordered_json text = "Acme IT " + std::to_string(round);
    std::atomic<bool> go = false;
    bool heard = false;
    std::thread emitter([&] {
      while (!go) {
      }
      heard = listeners.retain("set-branding-message", text);
    });
    go = true;
    const auto listening = listeners.listen("main", "set-branding-message", 7);
    emitter.join();
    ASSERT_TRUE(heard || listening.retained == text) << "round " << round;
  }
}

TEST(AppOrigin, IsTheSchemeAndHostExactly) {
  // Only the exact scheme and host count; a path or query may follow, but a longer host, a port or
  // another scheme is refused.
  const std::pair<std::string_view, bool> cases[] = {
      {"corvane://localhost", true},
      {"corvane://localhost/", true},
      {"corvane://localhost/index.html", true},
      {"corvane://localhost?x", true},
      {"corvane://localhost.evil/", false},
      {"corvane://localhost:80/", false},
      {"corvane://other/", false},
      {"http://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(is_app_origin(uri), expected) << uri;
}

TEST(ShellAddress, OpensOnlyWebMailAndTelephoneAddresses) {
  // Only http, https, mailto and tel addresses pass, with the scheme in lower case; an empty host,
  // a space or a newline in the address is refused.
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.org", true},
      {"http://example.org/a?b=c", true},
      {"mailto:help@example.org", true},
      {"tel:+15551234", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"ftp://example.org", false},
      {"HTTPS://example.org", false},
      {"https:// example.org", false},
      {"https://example.org/\n-x", false},
  };
  for (const auto& [address, expected] : cases) EXPECT_EQ(is_openable_address(address), expected) << address;
}

}  // namespace
}  // namespace corvane::host
