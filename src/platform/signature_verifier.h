#pragma once

#include <string>

#include "base/result.h"
#include "platform/read_only_file.h"

namespace corvane::platform {

// Whom a signature must come from.
struct SignatureTrust {
  // The root certificates (PEM) a signer's chain must end in; no other root counts.
  std::string pinned_roots_pem;
  // The signer certificate's subject, as "/C=../O=../CN=..".
  std::string signer_subject;
};

class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  // Success only when `file` carries a valid Authenticode signature whose
  // chain ends in a pinned root and whose every signer is the expected one.
  virtual Result<void> verify(const ReadOnlyFile& file, const SignatureTrust& trust) const = 0;
};

const SignatureVerifier& system_signature_verifier();

}  // namespace corvane::platform
