#pragma once

namespace corvane::platform {

// Whether the web view runtime that renders the page is registered.
class WebViewRegistration {
 public:
  virtual ~WebViewRegistration() = default;
  virtual bool installed() const = 0;
};

const WebViewRegistration& system_webview_registration();

}  // namespace corvane::platform
