/*
 * Turns off WebKit's throttling of a hidden page's timers. It searches WebKit's list of all
 * features for that feature's identifier and disables each match in the given settings. When no
 * feature matches, it only logs a warning.
 */
#include "host/hidden_page_timers_linux.h"

#include <string_view>

#include "logging/log.h"

namespace corvane::host {
namespace {

constexpr std::string_view kLogTarget = "corvane_host::webview";
// WebKit delays every timer of a page that is not visible to once a second.
constexpr std::string_view kHiddenPageTimerThrottling = "HiddenPageDOMTimerThrottling";

}  // namespace

void keep_timers_of_hidden_page(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    // The identifier is a C string; comparing it with a string_view compares the text, not
    // pointers.
    if (webkit_feature_get_identifier(feature) != kHiddenPageTimerThrottling) continue;
    webkit_settings_set_feature_enabled(settings, feature, FALSE);
    found = true;
  }
  webkit_feature_list_unref(features);
  if (!found)
    LOG_WARN(kLogTarget, "WebKit has no feature {}; a hidden page's timers may slow down",
             kHiddenPageTimerThrottling);
}

}  // namespace corvane::host
