#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/http_client.h"
#include "platform/process_runner.h"
#include "platform/signature_verifier.h"
#include "platform/temp_folder.h"
#include "platform/webview_registration.h"
#include "platform_setup/provisioning_settings.h"

namespace corvane::platform_setup {

// What provisioning uses of the system.
struct ProvisioningServices {
  const platform::WebViewRegistration& registration;
  std::function<Result<std::unique_ptr<platform::HttpClient>>(const platform::HttpsSettings&)>
      make_https_client;
  platform::TempFolder& temp_folder;
  const platform::SignatureVerifier& verifier;
  platform::ProcessRunner& runner;
};

// Makes sure the web view runtime is installed: when it is not registered,
// downloads the installer into a new file in the temporary folder, checks its
// signature and runs that same file silently. Blocks; the file is deleted
// again on every way out.
Result<void> provision_webview(const ProvisioningServices& services, const ProvisioningSettings& settings);

// The installer's outcome as the log shows it: its exit status, then its
// output and error as text when they are UTF-8, else as lists of bytes.
std::string debug_form(const platform::ProcessOutput& output);

}  // namespace corvane::platform_setup
