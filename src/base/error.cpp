/*
 * Builds error chains by flattening a cause and its own causes into one list, and renders the
 * chain as multi-line text.
 */
#include "base/error.h"

namespace corvane {

Error Error::caused_by(Error cause) && {
  // The cause's own message comes first, followed by its deeper causes in their order.
  causes_.push_back(std::move(cause.message_));
  for (auto& deeper : cause.causes_) causes_.push_back(std::move(deeper));
  return std::move(*this);
}

std::string Error::long_form() const {
  if (causes_.empty()) return message_;
  std::string out = message_ + "\n\nCaused by:";
  if (causes_.size() == 1) return out + "\n    " + causes_.front();
  for (std::size_t i = 0; i < causes_.size(); ++i) out += fmt::format("\n    {}: {}", i, causes_[i]);
  return out;
}

}  // namespace corvane
