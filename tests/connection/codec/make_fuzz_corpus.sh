#!/usr/bin/env bash
# Writes the decoder fuzzer's seed corpus: valid messages encoded by protoc
# (libprotobuf) from text form, each behind the byte that selects its message
# type in the fuzz target (0 health, 1 accept, 2 notifications, 3 commands).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/corpus"
proto_root="$here/../../../../proto"

seed() {
  local name="$1" selector="$2" message="$3" text="$4"
  {
    printf "\\x$selector"
    printf '%s' "$text" | protoc -I "$proto_root" --encode="agent.v1.$message" agent/v1/tessary.proto
  } >"$here/$name"
}

seed health-empty 00 HealthCheckResponse ''
seed health-full 00 HealthCheckResponse 'version: "4.2.0" healthy: true'
seed accept-empty 01 AcceptNotificationResponse ''
seed notifications-empty 02 WatchNotificationsResponse ''
seed notifications-one 02 WatchNotificationsResponse '
  action: 1
  notifications {
    id: "n-1" type: NOTIFICATION_TYPE_REBOOT policy_id: "policy"
    created_at { seconds: 1700000000 nanos: 5 } last_reminded_at { seconds: 1700000600 }
    deadline_at { seconds: 1700086400 } status: NOTIFICATION_STATUS_PENDING
    custom_message: "Please restart \"today\"" branding_text: "Velmora IT"
  }'
seed notifications-two 02 WatchNotificationsResponse '
  action: -1
  notifications { id: "a" type: NOTIFICATION_TYPE_PATCH_POLICY status: NOTIFICATION_STATUS_IN_PROGRESS }
  notifications { id: "caf\303\251" deadline_at { seconds: -1 nanos: -1 } status: NOTIFICATION_STATUS_AWAITING }'
seed commands-empty 03 WatchCommandsResponse ''
seed commands-empty-oneof 03 WatchCommandsResponse 'command { }'
seed commands-branding 03 WatchCommandsResponse 'command { set_branding_message { branding_message: "Velmora IT" } }'
