#pragma once

#include <vector>

#include "base/result.h"
#include "connection/codec/messages.h"
#include "connection/records/notification.h"

namespace corvane::link {

// The page's record of one agent notification: PatchPolicy becomes
// InstallUpdates, the other known types RestartRequired; a status outside 0..4
// becomes Failed; timestamps keep their whole seconds. A type outside 0..3
// fails with "unknown enumeration value {}".
Result<Notification> to_ui_notification(const agent::v1::Notification& notification);

// Converts in order and fails at the first record that does not convert.
Result<std::vector<Notification>> to_ui_notifications(
    const std::vector<agent::v1::Notification>& notifications);

}  // namespace corvane::link
