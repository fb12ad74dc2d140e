#pragma once

#include <chrono>
#include <string>

#include "platform/http_client.h"
#include "platform/signature_verifier.h"

namespace corvane::platform_setup {

// Where the web view runtime's installer comes from, whom it must be signed
// by, and how long each step may take.
struct ProvisioningSettings {
  std::string installer_url;
  // The downloaded file's name is this stem, a unique part and ".exe".
  std::string installer_stem;
  platform::SignatureTrust trust;
  platform::HttpsSettings https;
  std::chrono::milliseconds installer_timeout{};
};

// The product's values: the vendor's bootstrapper, signed by the vendor under
// its own roots.
ProvisioningSettings product_provisioning_settings();

}  // namespace corvane::platform_setup
