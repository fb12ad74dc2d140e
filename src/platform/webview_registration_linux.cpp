#include "platform/webview_registration.h"

namespace corvane::platform {
namespace {

// WebKitGTK is a dependency of the package, so it is there whenever we are.
class PackagedWebKit final : public WebViewRegistration {
 public:
  bool installed() const override { return true; }
};

}  // namespace

const WebViewRegistration& system_webview_registration() {
  static const PackagedWebKit registration;
  return registration;
}

}  // namespace corvane::platform
