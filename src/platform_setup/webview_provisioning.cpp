/*
 * Checks whether the web view runtime is registered and, when it is not, fetches its installer
 * over HTTPS into a new temporary file. It then verifies the file's signature against the
 * configured trust and runs it with silent-install arguments under the configured timeout.
 * InstallerDownload is the response sink: it creates its file in open and appends each chunk in
 * write. The other helpers build the text logged when the installer fails, showing output that is
 * not UTF-8 as byte lists.
 */
#include "platform_setup/webview_provisioning.h"

#include "base/utf8.h"
#include "connection/codec/debug_text.h"
#include "logging/log.h"

namespace corvane::platform_setup {
namespace {

constexpr const char* kTarget = "tessary_lib::platform_setup::windows";

// The body goes to a new file, created when a successful head has arrived.
class InstallerDownload final : public platform::ResponseBody {
 public:
  InstallerDownload(platform::TempFolder& folder, const std::string& stem) : folder_(folder), stem_(stem) {}

  Result<void> open() override {
    auto created = folder_.create_file(stem_, ".exe");
    if (!created) return std::move(created).error();
    file_ = std::move(created).value();
    return {};
  }

  Result<void> write(std::string_view bytes) override { return file_->write(bytes); }

  // The file, or null when no body was opened.
  std::unique_ptr<platform::TempFile>& file() { return file_; }

 private:
  platform::TempFolder& folder_;
  // Held by reference, so the stem string must outlive the download; in provision_webview it
  // belongs to the settings parameter, which does.
  const std::string& stem_;
  std::unique_ptr<platform::TempFile> file_;
};

void append_debug_bytes(std::string& out, const std::string& bytes) {
  // Output that is not UTF-8 becomes a list of decimal byte values; for example, the bytes 0xFF
  // and 0x41 show as 255 and 65.
  if (is_valid_utf8(bytes)) return append_debug_text(out, bytes);
  std::vector<unsigned char> values(bytes.begin(), bytes.end());
  append_debug_list(out, values,
                    [](std::string& into, unsigned char value) { into += std::to_string(value); });
}

std::string debug_form(const platform::ExitStatus& status) {
  // Any kind other than a normal exit is shown with its code as the signal number.
  return status.kind == platform::ExitStatus::Kind::exited ? fmt::format("exit status: {}", status.code)
                                                           : fmt::format("signal: {}", status.code);
}

std::string debug_path(const std::filesystem::path& path) {
  std::string out;
  append_debug_text(out, path.string());
  return out;
}

}  // namespace

std::string debug_form(const platform::ProcessOutput& output) {
  std::string out;
  DebugStruct form(out, "Output");
  form.field("status") += fmt::format("ExitStatus({})", debug_form(output.status));
  append_debug_bytes(form.field("stdout"), output.standard_output.kept);
  append_debug_bytes(form.field("stderr"), output.standard_error.kept);
  form.finish();
  // Appends a note for each stream that was truncated, e.g. " (stdout cut to its last 4096 of
  // 10000 bytes)".
  for (const auto& [name, stream] :
       {std::pair{"stdout", &output.standard_output}, std::pair{"stderr", &output.standard_error}}) {
    if (stream->cut())
      out += fmt::format(" ({} cut to its last {} of {} bytes)", name, stream->kept.size(), stream->written);
  }
  return out;
}

Result<void> provision_webview(const ProvisioningServices& services, const ProvisioningSettings& settings) {
  if (services.registration.installed()) {
    LOG_INFO(kTarget, "WebView2 is already installed.");
    return {};
  }
  LOG_INFO(kTarget, "WebView2 is not installed. Downloading and installing...");

  auto client = services.make_https_client(settings.https);
  if (!client) return std::move(client).error();
  InstallerDownload download(services.temp_folder, settings.installer_stem);
  if (auto fetched = client.value()->get(settings.installer_url, download); !fetched)
    return std::move(fetched).error();
  // A fetch can succeed without ever opening a body, leaving no file, so there is nothing to
  // verify or run.
  if (!download.file()) return Error(fmt::format("{} gave no installer", settings.installer_url));
  // The same handle is used for the signature check and as the program to run, so the file that
  // was checked is the one that is executed.
  auto installer = download.file()->finish();
  if (!installer) return std::move(installer).error();
  const auto& path = download.file()->path();
  LOG_INFO(kTarget, "Downloaded WebView2 installer to {}", debug_path(path));

  if (auto verified = services.verifier.verify(**installer, settings.trust); !verified)
    return Error(fmt::format("WebView2 installer signature verification failed: {}", verified.error().text()))
        .caused_by(std::move(verified).error());

  if (!is_valid_utf8(path.string())) {
    LOG_ERROR(kTarget, "Failed to convert installer path to string");
    return Error("Failed to convert installer path to string");
  }

  auto ran = services.runner.run({
      .program = installer->get(),
      .arguments = {"/silent", "/install"},
      .inherited_files = {},
      .timeout = settings.installer_timeout,
  });
  if (!ran) return std::move(ran).error();
  // A successful run only means the process could be started and waited for; a failing exit status
  // or a signal is a separate error, logged with the captured output.
  if (!ran->status.success()) {
    auto failure = fmt::format("Failed to run WebView2 installer: {}", debug_form(*ran));
    LOG_ERROR(kTarget, "{}", failure);
    return Error(std::move(failure));
  }
  LOG_INFO(kTarget, "WebView2 installer executed successfully.");
  return {};
}

}  // namespace corvane::platform_setup
