#pragma once

#include <chrono>

// What the end-to-end build of the watchdog and its test agree on.
namespace watchdog::e2e {

// The pass interval of the test build, in place of 30 seconds.
inline constexpr std::chrono::milliseconds kPass{1000};

// The variables the test build reads: the user who has the one active
// session, the registry root that holds the installation type, and the
// system log's socket (/dev/log when unset).
inline constexpr const char* kSessionUserVariable = "WATCHDOG_E2E_SESSION_USER";
inline constexpr const char* kRegistryVariable = "WATCHDOG_E2E_REGISTRY";
inline constexpr const char* kLogSocketVariable = "WATCHDOG_E2E_LOG_SOCKET";

}  // namespace watchdog::e2e
