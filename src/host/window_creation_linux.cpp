/*
 * Builds one app window: a web view on the shared web context with the page content from
 * `make_page_content`, a `WindowPage` owned by that view, and a GTK toplevel whose hints come from
 * the window config. Origin checks and the behavior of timers in a hidden page are attached by
 * `keep_on_app_origin` and `keep_timers_of_hidden_page`. The page's first URI loads only after all
 * of this is in place.
 */
#include "host/app_origin.h"
#include "host/app_state_linux.h"
#include "host/hidden_page_timers_linux.h"
#include "host/navigation_linux.h"
#include "host/page_bridge_linux.h"
#include "logging/log.h"

namespace corvane::host {
namespace {

constexpr std::string_view kLogTarget = "corvane_host::webview";

// Skipped unless the buffer is exactly width × height × 4 RGBA bytes with a nonzero width. The
// pixbuf borrows the pixels, so the icon must outlive its use.
void set_default_icon(GtkWindow* window, const config::RgbaImage& icon) {
  if (icon.pixels.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0) return;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// The RGBA visual is applied only when the screen provides one.
void make_transparent(GtkWindow* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(GTK_WIDGET(window), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

}  // namespace

Result<std::shared_ptr<WindowState>> create_window(AppState& app, const config::WindowConfig& config) {
  // The page is freed here if the view cannot be made, and otherwise handed to the view, which
  // deletes it when finalized.
  auto* page = new WindowPage{&app, config.label, fmt::format("{}/{}", kAppOrigin, config.url)};
  WebKitUserContentManager* content = make_page_content(app, *page);
  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context,
                                                   "user-content-manager", content, nullptr));
  // The view keeps its own reference to the content manager.
  g_object_unref(content);
  if (!view_widget) {
    delete page;
    return Error("the web view could not be created");
  }
  auto* view = WEBKIT_WEB_VIEW(view_widget);
  g_object_set_data_full(G_OBJECT(view), "corvane-page", page,
                         [](gpointer owned) { delete static_cast<WindowPage*>(owned); });

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // A window this small paints cheaply in software; the GL compositor would load the
  // graphics driver into the web process for a few hundred pixels of animation.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  keep_timers_of_hidden_page(settings);
  // Receives the page that the view owns, which therefore lives as long as the view.
  keep_on_app_origin(view, *page);
  // Without its web process the page is blank for the rest of the session: load it again.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitWebProcessTerminationReason reason, gpointer) {
                     // An API-requested termination is deliberate and is not reloaded.
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                     LOG_ERROR(kLogTarget, "the web process {}; loading the page again",
                               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit");
                     webkit_web_view_reload(web_view);
                   }),
                   nullptr);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_focus_on_map(window, config.focus);
  gtk_window_set_deletable(window, config.closable);
  if (config.transparent) make_transparent(window, view);
  set_default_icon(window, app.context.default_window_icon);

  gtk_container_add(GTK_CONTAINER(window), view_widget);
  gtk_widget_show(view_widget);
  // A close request hides the window; it is never destroyed by the user.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     // Returning TRUE stops GTK from destroying the window; it is only hidden.
                     gtk_widget_hide(widget);
                     return TRUE;
                   }),
                   nullptr);
  auto state = std::make_shared<WindowState>();
  state->label = config.label;
  state->window = window;
  state->view = view;
  state->resizable = config.resizable;
  apply_size(*state, static_cast<int>(config.inner_size.width), static_cast<int>(config.inner_size.height));
  // Realized even when it starts hidden, so it still has its GDK window.
  gtk_widget_realize(GTK_WIDGET(window));
  if (config.visible) gtk_widget_show(GTK_WIDGET(window));

  // Loaded last, so the handlers attached above already see the first navigation.
  webkit_web_view_load_uri(view, page->first_page.c_str());

  return state;
}

}  // namespace corvane::host
