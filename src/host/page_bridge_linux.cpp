/*
 * Builds a window's WebKit content manager and turns each message a page posts into a routed
 * invocation whose answer goes back to the page. make_page_content adds the origin filter,
 * registers the reply-capable handler, connects on_page_call with the window's page and injects
 * the IPC script holding the window's caller key. on_page_call bounds and parses the message,
 * strips the key to learn whether the keyed script sent it, and records the window's current
 * address. It then hands the call to the router with a Responder, whose answer is returned to the
 * page on the UI thread through the held PendingReply.
 */
#include "host/page_bridge_linux.h"

#include "host/app_state_linux.h"
#include "host/page_call.h"
#include "host/page_scripts.h"

namespace corvane::host {
namespace {

// Holds one reference each to the reply handle and the JS context until the answer is sent, and
// drops both in the destructor; copying is deleted so no copy can drop them a second time.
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

// The message's text with its length: a NUL inside it must not hide what follows.
std::string message_text(JSCValue* message) {
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The null check covers a GBytes without data, whose size is then zero, so the text is empty.
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

// Either the parsed call or the error to answer with, plus whether the message began with the
// window's key.
struct PostedMessage {
  Result<PageCall> call;
  bool keyed = false;
};

// A page call, read from the message that a frame of the page posted.
PostedMessage read_message(JSCValue* message, std::string_view caller_key) {
  // A message that is not a string, such as an object posted by a page, is answered as malformed
  // without being read.
  if (!jsc_value_is_string(message)) return {malformed_page_call()};
  // Each UTF-16 unit of the page's text takes at least one byte in UTF-8, so a
  // text that is too long is refused before it is copied.
  JSCValue* length = jsc_value_object_get_property(message, "length");
  const double units = jsc_value_to_double(length);
  g_object_unref(length);
  // The bound allows for the key prefix: with a 32-character key, up to 1048576 + 32 units pass
  // here, and read_page_call then checks the text after the key against 1048576 bytes.
  if (units > static_cast<double>(kMaxPageCallBytes + caller_key.size())) return {oversized_page_call()};
  const auto text = message_text(message);
  // An unkeyed message is still parsed whole; it is only marked as not coming from the keyed
  // script.
  const auto posted = open_posted_call(text, caller_key);
  return {read_page_call(posted.text), posted.keyed};
}

// Every path returns TRUE, and each one answers through the Responder, either at once or later
// from the router.
gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  auto* page = static_cast<WindowPage*>(data);
  AppState& app = *page->app;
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
  // The Responder holds the app only weakly: if the app state is gone when the command answers,
  // the answer is dropped.
  auto weak = app.weak_from_this();
  Responder responder([pending, weak](bool ok, nlohmann::json value) {
    auto state = weak.lock();
    if (!state) return;
    // The reply text is built on the answering thread; only the WebKit calls run on the UI thread,
    // and pending keeps the reply and context alive until then.
    state->ui.post([pending, text = reply_text(ok, value)] {
      JSCValue* answer = jsc_value_new_string(pending->js, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, answer);
      g_object_unref(answer);
    });
  });

  auto [call, keyed] = read_message(message, page->caller_key);
  // A malformed or oversized call is rejected at once and never reaches the router.
  if (!call) {
    responder.reject(call.error().text());
    return TRUE;
  }

  // page_uri stays empty when the window or its view is missing; the lookup is done under the app
  // mutex that guards windows.
  Caller caller{.main_frame = keyed, .page_uri = {}};
  {
    std::lock_guard lock(app.mutex);
    const auto found = app.windows.find(page->label);
    if (found != app.windows.end() && found->second->view) {
      const char* uri = webkit_web_view_get_uri(found->second->view);
      caller.page_uri = uri ? uri : "";
    }
  }
  // The Responder moves into the Invocation, and with it the last owner of pending, so the reply
  // is released once the command has answered.
  app.router.route(
      Invocation{std::move(call->cmd), std::move(call->args), page->label, std::move(responder)}, caller);
  return TRUE;
}

// Injects source into the top frame only, before the page's own scripts run; the content manager
// keeps its own reference, so this one is released at once.
void add_script(WebKitUserContentManager* content, std::string_view source) {
  const std::string text(source);
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

WebKitUserContentManager* make_page_content(AppState& app, WindowPage& page) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_filter(content, app.origin_filter);
  const std::string handler(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  // The page pointer is the signal data for every message, so the WindowPage must outlive this
  // content manager.
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_page_call), &page);
  add_script(content, ipc_script(page.caller_key));
  // The IPC script is added first because the global API script returns early when
  // window.__CORVANE_IPC__ is missing; the global API and the app's page scripts are injected only
  // when the config enables global_page_api.
  if (app.context.config.global_page_api) {
    add_script(content, global_api_script());
    for (const auto script : app.context.page_scripts) add_script(content, script);
  }
  return content;
}

}  // namespace corvane::host
