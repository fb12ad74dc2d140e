/*
 * Drives provision_webview end to end against the loopback server and the test PKI. The fixture
 * serves an installer at a fixed link, and provision combines a fake registration, the real HTTPS
 * client factory, a counting temp folder, the system signature verifier and a runner fake. It then
 * records how many files were made. The table of download cases fixes the error text, whether a
 * file was saved and whether the installer ran, and every case must leave the scratch folder
 * empty. Further tests cover logged paths, odd folder names, a missing folder and a file swapped
 * after verification.
 */
#include "platform_setup/webview_provisioning.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "platform_setup/loopback_https_server.h"
#include "platform_setup/provisioning_fakes.h"
#include "platform_setup/test_pki.h"

namespace corvane::platform_setup {
namespace {

using testing::FakeInstallerRunner;
using testing::FakeRegistration;
using testing::LoopbackHttpsServer;
using testing::ScratchFolder;
using testing::TestPki;

const std::string kTarget = "tessary_lib::platform_setup::windows";

// A status of kind exited with this code, plus both captured streams as given.
platform::ProcessOutput exited(int code, platform::CapturedOutput output, platform::CapturedOutput error) {
  return {{platform::ExitStatus::Kind::exited, code}, std::move(output), std::move(error)};
}

// Each stream is marked as kept in full, its total size equal to its text's length, so no cut note
// is expected in messages.
platform::ProcessOutput exited(int code, std::string output = {}, std::string error = {}) {
  const auto whole = [](std::string text) { return platform::CapturedOutput{text, text.size()}; };
  return exited(code, whole(std::move(output)), whole(std::move(error)));
}

class ProvisioningTest : public ::testing::Test {
 protected:
  ProvisioningTest() : pki_(TestPki::instance()), server_(pki_.file("server.pem"), pki_.file("server.key")) {
    testing::LogCapture::instance().clear();
  }

  // Pins the test CA both for TLS and as the signature root, expects the test vendor as signer,
  // and keeps every time limit at a few seconds.
  ProvisioningSettings settings() const {
    return {
        .installer_url = server_.url("/fwlink/p/?LinkId=2124703"),
        .installer_stem = "MicrosoftEdgeWebview2Setup",
        .trust = {.pinned_roots_pem = pki_.read("ca.pem"), .signer_subject = "/O=Test Vendor/CN=Test Vendor"},
        .https = {.ca_file = pki_.file("ca.pem"),
                  .connect_timeout = std::chrono::seconds(5),
                  .stall_timeout = std::chrono::seconds(5),
                  .total_timeout = std::chrono::seconds(20)},
        .installer_timeout = std::chrono::seconds(5),
    };
  }

  Result<void> provision(const std::filesystem::path& folder, platform::ProcessRunner& runner,
                         bool registered = false) {
    const FakeRegistration registration(registered);
    // A new counting folder per call, so files_created_ reflects only this attempt.
    testing::CountingTempFolder temp_folder(folder);
    auto result = provision_webview({registration, &platform::make_https_client, temp_folder,
                                     platform::system_signature_verifier(), runner},
                                    settings());
    files_created_ = temp_folder.created;
    return result;
  }

  void serve_installer(const std::string& name) {
    server_.respond("/fwlink/p/?LinkId=2124703", 200, pki_.read(name));
  }

  const TestPki& pki_;
  LoopbackHttpsServer server_;
  ScratchFolder temp_{"provisioning-temp"};
  int files_created_ = 0;  // by the last provision()
};

TEST_F(ProvisioningTest, RegisteredRuntimeNeedsNoRequest) {
  FakeInstallerRunner runner;
  ASSERT_TRUE(provision(temp_.path(), runner, true));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_TRUE(testing::logged(testing::info(kTarget, "WebView2 is already installed.")));
}

// With the system registration the runtime counts as installed on this platform, so no request
// reaches the server.
TEST_F(ProvisioningTest, LinuxReportsTheRuntimeInstalled) {
  FakeInstallerRunner runner;
  auto temp_folder = platform::make_temp_folder(temp_.path());
  ASSERT_TRUE(provision_webview({platform::system_webview_registration(), &platform::make_https_client,
                                 *temp_folder, platform::system_signature_verifier(), runner},
                                settings()));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(testing::logged(testing::info(kTarget, "WebView2 is already installed.")));
}

// How the server answers, what the installer does, and what must follow.
struct DownloadCase {
  std::string_view name;
  std::function<void(LoopbackHttpsServer&, const TestPki&)> serve;
  platform::ProcessOutput installer;
  std::optional<std::string> error;  // a part of the error's text; none for success
  bool saved;                        // whether the body went to a file
  // Whether the runner was called with the installer.
  bool runs;
};

const std::string kLink = "/fwlink/p/?LinkId=2124703";

void serve(LoopbackHttpsServer& server, const TestPki& pki, const std::string& name) {
  server.respond(kLink, 200, pki.read(name));
}

// A chain of `hops` redirects from the link that ends at the signed installer.
void serve_after_redirects(LoopbackHttpsServer& server, const TestPki& pki, int hops) {
  // Each hop redirects to an absolute URL of the next path, /hop/1, /hop/2 and so on, and the last
  // path serves signed.exe; with hops at 10 that is ten 302 answers and one 200.
  std::string from = kLink;
  for (int hop = 1; hop <= hops; ++hop) {
    const auto to = fmt::format("/hop/{}", hop);
    server.redirect(from, server.url(to));
    from = to;
  }
  server.respond(from, 200, pki.read("signed.exe"));
}

// Ten redirects succeed and eleven fail with a redirects error; a redirect to plain http fails as
// a download error. saved is false when no body is reached (404, too many redirects, http
// redirect) and true once a 200 answer starts one, even when truncated or badly signed. The cut
// note compares the 14 bytes of end of the log with the reported total of 268435456; stderr that
// is not text appears as a list of byte values.
const DownloadCase kDownloadCases[] = {
    {"signed installer that succeeds", [](auto& s, auto& p) { serve(s, p, "signed.exe"); }, exited(0),
     std::nullopt, true, true},
    {"signed installer that fails", [](auto& s, auto& p) { serve(s, p, "signed.exe"); },
     exited(1, "log", std::string("\xff\x01", 2)),
     R"(Failed to run WebView2 installer: Output { status: ExitStatus(exit status: 1), stdout: "log", stderr: [255, 1] })",
     true, true},
    {"signed installer that fails after too much output", [](auto& s, auto& p) { serve(s, p, "signed.exe"); },
     exited(2, platform::CapturedOutput{"end of the log", 268'435'456}, platform::CapturedOutput{}),
     R"(Failed to run WebView2 installer: Output { status: ExitStatus(exit status: 2), stdout: "end of the log", stderr: "" } (stdout cut to its last 14 of 268435456 bytes))",
     true, true},
    {"unsigned", [](auto& s, auto& p) { serve(s, p, "unsigned.exe"); }, exited(0),
     "signature verification failed", true, false},
    {"tampered after signing",
     [](auto& s, auto& p) {
       auto image = p.read("signed.exe");
       // Flipping the lowest bit of one byte keeps the image's size but must make the signature
       // check fail.
       image[300] ^= 0x01;
       s.respond(kLink, 200, image);
     },
     exited(0), "signature verification failed", true, false},
    {"signer's name under another root", [](auto& s, auto& p) { serve(s, p, "foreign_root.exe"); }, exited(0),
     "signature verification failed", true, false},
    {"another signer under the pinned root", [](auto& s, auto& p) { serve(s, p, "other_signer.exe"); },
     exited(0), "not the expected signer", true, false},
    {"not found", [](auto& s, auto&) { s.respond(kLink, 404, "missing"); }, exited(0),
     "answered with status 404", false, false},
    {"truncated body",
     [](auto& s, auto& p) {
       const auto image = p.read("signed.exe");
       // Content-Length announces the whole image but only half is sent before the connection
       // closes, so the download has to fail as short.
       s.route(kLink, fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                                  image.size(), image.substr(0, image.size() / 2)));
     },
     exited(0), "failed to download", true, false},
    {"ten redirects", [](auto& s, auto& p) { serve_after_redirects(s, p, 10); }, exited(0), std::nullopt,
     true, true},
    {"eleven redirects", [](auto& s, auto& p) { serve_after_redirects(s, p, 11); }, exited(0), "redirects",
     false, false},
    {"redirect to http",
     [](auto& s, auto&) { s.redirect(kLink, fmt::format("http://127.0.0.1:{}/plain", s.port())); }, exited(0),
     "failed to download", false, false},
};

TEST_F(ProvisioningTest, DownloadsChecksAndRunsOnlyASignedInstaller) {
  for (const auto& c : kDownloadCases) {
    SCOPED_TRACE(c.name);
    // Routes from earlier cases persist, but each case rewrites kLink and every path its chain
    // passes through, so an earlier case cannot answer for a later one.
    testing::LogCapture::instance().clear();
    c.serve(server_, pki_);
    FakeInstallerRunner runner(c.installer);

    const auto result = provision(temp_.path(), runner);

    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().text().find(*c.error), std::string::npos) << result.error().text();
    } else {
      EXPECT_TRUE(result) << result.error().text();
      EXPECT_TRUE(testing::logged(testing::info(kTarget, "WebView2 installer executed successfully.")));
    }
    EXPECT_TRUE(
        testing::logged(testing::info(kTarget, "WebView2 is not installed. Downloading and installing...")));
    // files_created_ counts create_file calls, so saved means the attempt got as far as making the
    // file for the body.
    EXPECT_EQ(files_created_, c.saved ? 1 : 0);
    ASSERT_EQ(runner.runs.size(), c.runs ? 1U : 0U);
    if (c.runs) {
      // The runner reads the image through the handle it was given, so this compares the exact
      // bytes that were run with signed.exe.
      EXPECT_EQ(runner.runs[0].image, pki_.read("signed.exe"));
      EXPECT_EQ(runner.runs[0].arguments, (std::vector<std::string>{"/silent", "/install"}));
    }
    // Whether the run succeeded, failed or never happened, the saved file must be gone.
    EXPECT_TRUE(temp_.empty()) << "the download is left behind";
  }
}

TEST_F(ProvisioningTest, FailingInstallerIsLoggedWhereItFails) {
  serve_installer("signed.exe");
  FakeInstallerRunner runner(exited(1));
  ASSERT_FALSE(provision(temp_.path(), runner));
  EXPECT_TRUE(testing::logged(testing::error(
      kTarget,
      R"(Failed to run WebView2 installer: Output { status: ExitStatus(exit status: 1), stdout: "", stderr: "" })")));
}

TEST_F(ProvisioningTest, DownloadIsLoggedWithItsPath) {
  serve_installer("signed.exe");
  // The folder is named quote"and\slash; the log must show it inside double quotes as
  // quote\"and\\slash, each quote and backslash preceded by a backslash.
  const ScratchFolder quoted("quote\"and\\slash");
  FakeInstallerRunner runner(exited(0));
  ASSERT_TRUE(provision(quoted.path(), runner));
  // Only the part up to the stem and hyphen and the closing .exe" are fixed; the unique part
  // between them differs per file.
  const auto expected_prefix = fmt::format(
      "Downloaded WebView2 installer to \"{}/corvane-{}-quote\\\"and\\\\slash/MicrosoftEdgeWebview2Setup-",
      quoted.path().parent_path().string(), ::getpid());
  const auto logged = testing::LogCapture::instance().lines(kTarget);
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const testing::LogLine& line) {
    return line.level == logging::Level::info && line.message.starts_with(expected_prefix) &&
           line.message.ends_with(".exe\"");
  })) << expected_prefix;
}

TEST_F(ProvisioningTest, ShellMetacharactersInTheFolderNameRunNothingElse) {
  serve_installer("signed.exe");
  // With & and ; in the folder name, the installer must still run once with exactly its two
  // arguments, and no file named pwned may appear in the working directory.
  const ScratchFolder odd("a & touch pwned; b");
  FakeInstallerRunner runner(exited(0));
  ASSERT_TRUE(provision(odd.path(), runner));
  ASSERT_EQ(runner.runs.size(), 1U);
  EXPECT_EQ(runner.runs[0].arguments, (std::vector<std::string>{"/silent", "/install"}));
  EXPECT_TRUE(odd.empty());
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ProvisioningTest, FolderNameThatIsNotUtf8IsRefusedBeforeTheRun) {
  serve_installer("signed.exe");
  // A folder name that is not UTF-8 makes the path conversion fail before the runner is called;
  // the error is both returned and logged, and the folder is still left empty.
  const ScratchFolder not_utf8("\xff\xfe");
  FakeInstallerRunner runner(exited(0));
  const auto result = provision(not_utf8.path(), runner);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Failed to convert installer path to string");
  EXPECT_TRUE(testing::logged(testing::error(kTarget, "Failed to convert installer path to string")));
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_TRUE(not_utf8.empty());
}

TEST_F(ProvisioningTest, FolderWithoutWriteAccessFailsAfterTheRequest) {
  serve_installer("signed.exe");
  FakeInstallerRunner runner(exited(0));
  // The folder does not exist, so creating the file fails; the single recorded request shows the
  // download was started first.
  const auto result = provision(temp_.path() / "missing", runner);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text().find("failed to create a file in"), std::string::npos)
      << result.error().text();
  EXPECT_EQ(server_.requests().size(), 1U);
  EXPECT_TRUE(runner.runs.empty());
}

// A file put in place of the download after its check must not be what runs.
class SwappingVerifier final : public platform::SignatureVerifier {
 public:
  // Writes a shell script beside the checked file, renames it over the file's path and reports
  // success, so anything reopening the path would get the script instead.
  Result<void> verify(const platform::ReadOnlyFile& file, const platform::SignatureTrust&) const override {
    const auto impostor = file.path().string() + ".impostor";
    // rename replaces the directory entry at once, while a descriptor already open keeps referring
    // to the original file.
    std::ofstream(impostor) << "#!/bin/sh\necho impostor\n";
    std::filesystem::rename(impostor, file.path());
    return {};
  }
};

TEST_F(ProvisioningTest, WhatRunsIsWhatWasChecked) {
  // The download itself is a shell script, so the real process runner can execute it and its
  // output tells which file ran.
  server_.respond(kLink, 200, "#!/bin/sh\necho downloaded\n");
  const FakeRegistration missing(false);
  auto temp_folder = platform::make_temp_folder(temp_.path());
  const SwappingVerifier verifier;
  // A real run: the script prints which file it is.
  class Recording final : public platform::ProcessRunner {
   public:
    Result<platform::ProcessOutput> run(const platform::ProcessCommand& command) override {
      auto output = platform::system_process_runner().run(command);
      if (output) printed = output->standard_output.kept;
      return output;
    }
    std::string printed;
  } runner;
  ASSERT_TRUE(
      provision_webview({missing, &platform::make_https_client, *temp_folder, verifier, runner}, settings()));
  // Seeing downloaded rather than impostor shows the run used the verified file through its
  // handle, not whatever the path named afterwards.
  EXPECT_EQ(runner.printed, "downloaded\n");
  EXPECT_TRUE(temp_.empty());
}

}  // namespace
}  // namespace corvane::platform_setup
