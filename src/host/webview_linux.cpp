/*
 * Creates app windows and wires each page to the host. A custom URI scheme serves embedded
 * Brotli-compressed files, policy and load handlers keep pages on the app's origin, and a script
 * message handler turns page messages into routed commands whose answers are returned on the GTK
 * thread. `create_web_context` registers `serve_asset` with the `AppState` as its data.
 * `create_window` gives each view a heap `MessageSource` (window label and first page) that
 * `on_page_call` and `on_load_changed` read and that the view frees when it is finalized. The
 * first page load is the last step, after every handler is connected.
 */
#include <libsoup/soup.h>

#include "config/asset_table.h"
#include "host/app_origin.h"
#include "host/app_state_linux.h"
#include "host/navigation_policy.h"
#include "host/page_call.h"
#include "host/page_scripts.h"
#include "logging/log.h"

namespace corvane::host {
namespace {

constexpr std::string_view kLogTarget = "corvane_host::webview";

// The request's path without its percent escapes. A path that cannot be decoded
// names no embedded file; taken as sent, it gets the page shell like any other.
std::string request_path(WebKitURISchemeRequest* request) {
  // A request with no path yields an empty string.
  const char* sent = webkit_uri_scheme_request_get_path(request);
  if (!sent) return {};
  char* decoded = g_uri_unescape_string(sent, nullptr);
  // Unescaping fails on a bad escape, so "/a%20b.css" becomes "/a b.css", while "/bad%zz" is
  // returned exactly as sent.
  if (!decoded) return sent;
  std::string path = decoded;
  g_free(decoded);
  return path;
}

// Serves the embedded files under the app's own origin.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  // The `AppState` that `create_web_context` registered as this scheme's data.
  auto* app = static_cast<AppState*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Every exit below finishes the request exactly once: each refusal reports NOT_FOUND with the
  // reason and the full URI.
  auto fail = [&](std::string_view why) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: %s", std::string(why).c_str(), uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  // Requests for this scheme that carry another host are refused before the asset table is
  // consulted.
  if (!is_app_origin(uri)) return fail("not the app's origin");

  const auto asset = config::resolve_asset(*app->context.assets, request_path(request));
  if (!asset) return fail("no such file");
  // Assets are stored compressed. The full error chain goes to the log, and the page is told only
  // "unreadable file".
  auto content = config::decompress_brotli(asset->brotli);
  if (!content) {
    LOG_ERROR(kLogTarget, "{}: {}", asset->path, content.error().long_form());
    return fail("unreadable file");
  }

  const auto type = std::string(config::content_type_for(asset->path));
  // The size is taken before the content is moved away.
  const auto size = static_cast<gint64>(content->size());
  // The decoded buffer moves onto the heap and is handed to GBytes with a free function, so it
  // lives exactly as long as the stream that reads it and is never copied.
  auto* bytes = new std::vector<std::uint8_t>(std::move(*content));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer owner) { delete static_cast<std::vector<std::uint8_t>*>(owner); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  // The stream holds its own reference to the bytes.
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds what it needs from the response, so both local references are dropped.
  g_object_unref(response);
  g_object_unref(stream);
}

// Pages stay on the app's own origin and open no windows. WebKit does not say
// which frame a navigation is for, so what a subframe may open passes here; the
// main frame is held to its own rule when it commits a page (on_load_changed).
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
  // Response decisions are left to WebKit's default handling by returning FALSE.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  // Only plain navigation actions that `may_open` allows for a subframe proceed. New-window
  // requests and every other target are ignored and logged. Returning TRUE tells WebKit the
  // decision was made here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && may_open(target, Frame::sub)) {
    webkit_policy_decision_use(decision);
  } else {
    LOG_WARN(kLogTarget, "refused to open {}", target);
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Keeps the reply and its JavaScript context referenced, so the page's promise can be answered
// after `on_page_call` returns. The destructor drops both references.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};

// Per-window data handed to the signal handlers. `label` is the key into `app.windows`, and
// `first_page` is the full URI the window loads first and returns to.
struct MessageSource {
  AppState* app;
  std::string label;
  std::string first_page;
};

// A page call, read from the message that the page posted.
Result<PageCall> read_message(JSCValue* message) {
  // Anything but a string is rejected as malformed.
  if (!jsc_value_is_string(message)) return malformed_page_call();
  // Each UTF-16 unit of the page's text takes at least one byte in UTF-8, so a
  // text that is too long is refused before it is copied.
  JSCValue* length = jsc_value_object_get_property(message, "length");
  const double units = jsc_value_to_double(length);
  g_object_unref(length);
  if (units > static_cast<double>(kMaxPageCallBytes)) return oversized_page_call();
  char* text = jsc_value_to_string(message);
  auto call = read_page_call(text);
  g_free(text);
  return call;
}

gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  auto* source = static_cast<MessageSource*>(data);
  AppState& app = *source->app;
  // The last reference may go on a worker thread; WebKit objects are released on the main thread.
  const std::shared_ptr<PendingReply> pending(
      new PendingReply(reply, jsc_value_get_context(message)), [](PendingReply* done) {
        g_main_context_invoke(
            nullptr,
            [](gpointer owned) -> gboolean {
              delete static_cast<PendingReply*>(owned);
              return G_SOURCE_REMOVE;
            },
            done);
      });
  auto weak = app.weak_from_this();
  // The weak pointer lets a late answer find the app gone and drop the reply. Otherwise the reply
  // text is built on the answering thread and only the JavaScript calls are posted to the UI
  // thread. A closed UI thread drops the task.
  Responder responder([pending, weak](bool ok, nlohmann::json value) {
    auto state = weak.lock();
    if (!state) return;
    state->ui.post([pending, text = reply_text(ok, value)] {
      JSCValue* answer = jsc_value_new_string(pending->js, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, answer);
      g_object_unref(answer);
    });
  });

  // A message that fails to parse is rejected through the same responder, so the page still gets
  // an answer.
  auto call = read_message(message);
  if (!call) {
    responder.reject(call.error().text());
    return TRUE;
  }

  // `app.windows` is shared with other threads, so the URI is read under `app.mutex`. It stays
  // empty when the window is missing or has no view.
  std::string page_uri;
  {
    std::lock_guard lock(app.mutex);
    const auto found = app.windows.find(source->label);
    if (found != app.windows.end() && found->second->view) {
      const char* uri = webkit_web_view_get_uri(found->second->view);
      page_uri = uri ? uri : "";
    }
  }
  app.router.route(
      Invocation{std::move(call->cmd), std::move(call->args), source->label, std::move(responder)}, page_uri);
  return TRUE;
}

// A new page forgets the callbacks of the old one. A main frame that has left
// the app's origin (for an empty document, which a subframe may open) would
// leave the window blank: it gets its first page again.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Only a commit matters: at that point the new document has replaced the old one. Listeners and
  // tray handlers that the old page set up are dropped here, before any call from the new page.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* source = static_cast<MessageSource*>(data);
  AppState& app = *source->app;
  app.listeners.forget_window(source->label);
  {
    std::lock_guard lock(app.mutex);
    // Tray handlers installed by this window are reset, so tray events stop reaching a page that
    // has gone.
    for (auto& [id, tray] : app.trays) {
      if (tray->handler_window == source->label) tray->handler.reset();
    }
  }
  const char* uri = webkit_web_view_get_uri(view);
  const std::string_view committed = uri ? uri : "";
  // Example: "about:blank" may pass for a subframe in `decide_policy`. If it commits in the main
  // frame and `may_open` refuses it for `Frame::main`, the window loads `first_page` again.
  if (may_open(committed, Frame::main)) return;
  LOG_WARN(kLogTarget, "refused to open {}", committed);
  webkit_web_view_load_uri(view, source->first_page.c_str());
}

// Injected into the top frame at document start, so the script runs before the page's own scripts.
void add_script(WebKitUserContentManager* scripts, std::string_view source) {
  const std::string text(source);
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, script);
  webkit_user_script_unref(script);
}

// The message handler is registered under `kMessageHandler`, and the signal is connected with that
// same name as its detail, so only that handler's messages reach `on_page_call` with this window's
// source. The IPC script is always added; the global API and the extra page scripts are added only
// when `global_page_api` is set.
WebKitUserContentManager* page_scripts(AppState& app, MessageSource* source) {
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  webkit_user_content_manager_add_filter(scripts, app.origin_filter);
  const std::string handler(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(scripts, handler.c_str(), nullptr);
  g_signal_connect(scripts, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_page_call), source);
  add_script(scripts, ipc_script());
  if (app.context.config.global_page_api) {
    add_script(scripts, global_api_script());
    for (const auto script : app.context.page_scripts) add_script(scripts, script);
  }
  return scripts;
}

// The icon is used only when the buffer holds exactly width × height × 4 bytes of RGBA and the
// width is nonzero; a 16×16 icon needs 1024 bytes. The pixbuf borrows the pixels without copying,
// so the image must outlive the window's use of it.
void set_default_icon(GtkWindow* window, const config::RgbaImage& icon) {
  if (icon.pixels.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0) return;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// An RGBA visual is set only when the screen offers one. The window is made app-paintable and the
// view's background is cleared either way.
void make_transparent(GtkWindow* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(GTK_WIDGET(window), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

// Pages load nothing from outside the app: every request is blocked but the
// app's own origin and inline data.
constexpr std::string_view kOriginRules = R"json([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^corvane://localhost/"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^corvane://localhost$"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^blob:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}}
])json";

struct FilterCompilation {
  GMainLoop* loop;
  WebKitUserContentFilter* filter = nullptr;
  GError* error = nullptr;
};

}  // namespace

// The caller owns the returned filter. When WebKit gives neither a filter nor an error, the cause
// reads "unknown error".
Result<WebKitUserContentFilter*> compile_origin_filter(const std::filesystem::path& folder) {
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  GBytes* rules = g_bytes_new_static(kOriginRules.data(), kOriginRules.size());
  // Compiling is asynchronous only; it runs before any window exists, so a
  // short loop of its own waits for it.
  FilterCompilation compilation{g_main_loop_new(nullptr, FALSE)};
  webkit_user_content_filter_store_save(
      store, "app-origin", rules, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<FilterCompilation*>(data);
        state->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source),
                                                                     result, &state->error);
        g_main_loop_quit(state->loop);
      },
      &compilation);
  g_main_loop_run(compilation.loop);
  g_main_loop_unref(compilation.loop);
  g_bytes_unref(rules);
  g_object_unref(store);
  if (compilation.filter) return compilation.filter;
  Error cause(compilation.error ? compilation.error->message : "unknown error");
  if (compilation.error) g_error_free(compilation.error);
  return Error("failed to compile the content rules").caused_by(std::move(cause));
}

// Site data and cache share the app's data folder.
WebKitWebContext* create_web_context(AppState& app) {
  const std::string folder = app.data_dir.string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", folder.c_str(), "base-cache-directory", folder.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const std::string scheme(kAppScheme);
  // `&app` is passed with no destroy function, so the app must outlive the context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve_asset, &app, nullptr);
  // The app scheme is marked secure and CORS-enabled, so pages served from it are treated as a
  // secure origin and may take part in CORS requests.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

Result<std::shared_ptr<WindowState>> create_window(AppState& app, const config::WindowConfig& config) {
  // The source is freed here on failure or handed to the view below. A `url` of "index.html" gives
  // `kAppOrigin` followed by "/index.html".
  auto* source = new MessageSource{&app, config.label, fmt::format("{}/{}", kAppOrigin, config.url)};
  WebKitUserContentManager* scripts = page_scripts(app, source);
  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context,
                                                   "user-content-manager", scripts, nullptr));
  // The view holds its own reference to the content manager.
  g_object_unref(scripts);
  if (!view_widget) {
    delete source;
    return Error("the web view could not be created");
  }
  auto* view = WEBKIT_WEB_VIEW(view_widget);
  // The view owns the source from here, so the handlers that receive it never outlive it.
  g_object_set_data_full(G_OBJECT(view), "corvane-source", source,
                         [](gpointer owned) { delete static_cast<MessageSource*>(owned); });

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // A window this small paints cheaply in software; the GL compositor would load the
  // graphics driver into the web process for a few hundred pixels of animation.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // `decide_policy` needs no window data; `on_load_changed` reads the source.
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), source);
  // Without its web process the page is blank for the rest of the session: load it again.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitWebProcessTerminationReason reason, gpointer) {
                     // A termination requested through the API is deliberate and is not answered
                     // with a reload.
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
  // The window always accepts focus; `focus` decides only whether showing it takes focus.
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
                     // Returning TRUE stops GTK from destroying the window, so its state and view
                     // stay usable.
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
  // The window is realized even when it starts hidden, so it still gets its GDK window.
  gtk_widget_realize(GTK_WIDGET(window));
  if (config.visible) gtk_widget_show(GTK_WIDGET(window));

  // Loaded last, after every handler is connected, so the first commit already passes through
  // `on_load_changed`.
  webkit_web_view_load_uri(view, source->first_page.c_str());

  return state;
}

}  // namespace corvane::host
