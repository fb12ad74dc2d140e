#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/logger.h"

namespace watchdog {

// `reason` with the error's text.
Attr logAttrReason(const Error& error);

// `process_id` as a signed integer.
Attr logAttrProcessID(std::uint32_t process_id);

}  // namespace watchdog
