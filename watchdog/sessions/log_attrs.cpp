/*
 * Builds log attributes; process IDs are widened to signed 64-bit so every uint32 value fits.
 */
#include "sessions/log_attrs.h"

namespace watchdog {

Attr logAttrReason(const Error& error) {
  return Attr("reason", error);
}

Attr logAttrProcessID(std::uint32_t process_id) {
  return Attr("process_id", static_cast<std::int64_t>(process_id));
}

}  // namespace watchdog
