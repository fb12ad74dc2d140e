#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

#include "platform/descriptor_file_linux.h"
#include "platform/process_runner.h"
#include "platform/signature_verifier.h"

namespace corvane::platform {
namespace {

constexpr const char* kVerifierProgram = "/usr/bin/osslsigncode";
constexpr auto kVerifierTimeout = std::chrono::minutes(2);

// The pinned roots in an anonymous file that only this process and its
// children can reach.
Result<std::unique_ptr<ReadOnlyFile>> roots_file(std::string_view pem) {
  const int descriptor = ::memfd_create("pinned-roots", MFD_CLOEXEC);
  if (descriptor < 0) return system_error("failed to hold the pinned root certificates");
  auto file = std::make_unique<DescriptorFile>(descriptor, "pinned-roots");
  for (std::string_view rest = pem; !rest.empty();) {
    const ssize_t written = ::write(descriptor, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error("failed to hold the pinned root certificates");
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::unique_ptr<ReadOnlyFile>(std::move(file));
}

// The subjects that follow each "Signer's certificate:" heading of the
// verifier's report: one per signature, the first "Subject:" line after it.
std::vector<std::string> signer_subjects(std::string_view report) {
  std::vector<std::string> subjects;
  constexpr std::string_view kHeading = "Signer's certificate:";
  constexpr std::string_view kSubject = "Subject: ";
  for (std::size_t at = report.find(kHeading); at != std::string_view::npos; at = report.find(kHeading, at)) {
    at += kHeading.size();
    const std::size_t subject = report.find(kSubject, at);
    if (subject == std::string_view::npos) break;
    const std::size_t start = subject + kSubject.size();
    const std::size_t end = report.find('\n', start);
    std::string_view line = report.substr(start, end == std::string_view::npos ? end : end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    subjects.emplace_back(line);
  }
  return subjects;
}

// Authenticode through osslsigncode, which sees only the pinned roots, for
// the signing chain and for time stamps alike.
class OsslsigncodeVerifier final : public SignatureVerifier {
 public:
  Result<void> verify(const ReadOnlyFile& file, const SignatureTrust& trust) const override {
    auto roots = roots_file(trust.pinned_roots_pem);
    if (!roots) return std::move(roots).error();
    auto report = system_process_runner().run({
        .program = std::filesystem::path(kVerifierProgram),
        .arguments = {"verify", "-in", "/dev/fd/3", "-CAfile", "/dev/fd/4", "-TSA-CAfile", "/dev/fd/4"},
        .inherited_files = {&file, roots->get()},
        .timeout = kVerifierTimeout,
    });
    if (!report) return Error("failed to check the signature").caused_by(std::move(report).error());
    if (!report->status.success()) return Error("no valid signature from a trusted root");
    // Every signer must be the expected one, so a report with its start cut off proves nothing.
    if (report->standard_output.cut()) return Error("the verifier's report is too long to check");
    const auto subjects = signer_subjects(report->standard_output.kept);
    if (subjects.empty()) return Error("no signer named");
    for (const auto& subject : subjects)
      if (subject != trust.signer_subject)
        return Error(fmt::format("signed by {}, not the expected signer", subject));
    return {};
  }
};

}  // namespace

const SignatureVerifier& system_signature_verifier() {
  static const OsslsigncodeVerifier verifier;
  return verifier;
}

}  // namespace corvane::platform
