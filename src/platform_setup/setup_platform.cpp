#include "platform_setup/setup_platform.h"

#include "workers/blocking_call.h"

namespace corvane::platform_setup {

asio::awaitable<Result<void>> setup_platform(ProvisioningServices services, ProvisioningSettings settings) {
  // Blocks its thread, within the download's and installer's time limits;
  // nothing else waits on this task meanwhile, and no other work on its worker.
  const workers::BlockingCall blocking;
  co_return provision_webview(services, settings);
}

asio::awaitable<Result<void>> setup_platform() {
  auto temp_folder = platform::make_system_temp_folder();
  co_return co_await setup_platform(
      {
          .registration = platform::system_webview_registration(),
          .make_https_client = &platform::make_https_client,
          .temp_folder = *temp_folder,
          .verifier = platform::system_signature_verifier(),
          .runner = platform::system_process_runner(),
      },
      product_provisioning_settings());
}

}  // namespace corvane::platform_setup
