/*
 * Builds the WebKit pieces that every window shares: a compiled content filter that blocks
 * requests other than the app's origin and the inline schemes, and a web context whose site data
 * and cache live in the app's data folder. Filter compilation blocks the calling thread on a
 * private main loop until WebKit's asynchronous save finishes, so it runs before windows exist.
 */
#include "host/app_state_linux.h"
#include "host/asset_scheme_linux.h"

namespace corvane::host {
namespace {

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

// Shared by the waiting function and the save callback; `filter` and `error` stay null until the
// callback fills one of them.
struct FilterCompilation {
  GMainLoop* loop;
  WebKitUserContentFilter* filter = nullptr;
  GError* error = nullptr;
};

}  // namespace

Result<WebKitUserContentFilter*> compile_origin_filter(const std::filesystem::path& folder) {
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  // The rules are a constexpr string that lives for the whole program, so the bytes can point at
  // it without a copy.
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
  // On success the caller owns the returned filter. Otherwise WebKit's message becomes the cause,
  // and "unknown error" is used when WebKit gave neither a filter nor an error.
  if (compilation.filter) return compilation.filter;
  Error cause(compilation.error ? compilation.error->message : "unknown error");
  if (compilation.error) g_error_free(compilation.error);
  return Error("failed to compile the content rules").caused_by(std::move(cause));
}

WebKitWebContext* create_web_context(AppState& app) {
  const std::string folder = app.data_dir.string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", folder.c_str(), "base-cache-directory", folder.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager, so only ours is dropped here.
  g_object_unref(data);
  register_asset_scheme(context, app);
  return context;
}

}  // namespace corvane::host
