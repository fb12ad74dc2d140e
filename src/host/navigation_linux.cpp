#include "host/navigation_linux.h"

#include "host/app_state_linux.h"
#include "host/navigation_policy.h"
#include "logging/log.h"

namespace corvane::host {
namespace {

constexpr std::string_view kLogTarget = "corvane_host::webview";

// Pages stay on the app's own origin and open no windows. WebKit does not say
// which frame a navigation is for, so what a subframe may open passes here; the
// main frame is held to its own rule when it commits a page (on_load_changed).
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && may_open(target, Frame::sub)) {
    webkit_policy_decision_use(decision);
  } else {
    LOG_WARN(kLogTarget, "refused to open {}", target);
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A new page forgets the callbacks of the old one. A main frame that has left
// the app's origin (for an empty document, which a subframe may open) would
// leave the window blank: it gets its first page again.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* page = static_cast<WindowPage*>(data);
  AppState& app = *page->app;
  app.listeners.forget_window(page->label);
  {
    std::lock_guard lock(app.mutex);
    for (auto& [id, tray] : app.trays) {
      if (tray->handler_window == page->label) tray->handler.reset();
    }
  }
  const char* uri = webkit_web_view_get_uri(view);
  const std::string_view committed = uri ? uri : "";
  if (may_open(committed, Frame::main)) return;
  LOG_WARN(kLogTarget, "refused to open {}", committed);
  webkit_web_view_load_uri(view, page->first_page.c_str());
}

}  // namespace

void keep_on_app_origin(WebKitWebView* view, WindowPage& page) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &page);
}

}  // namespace corvane::host
