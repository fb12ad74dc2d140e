/*
 * Counts the process as a service only when its parent is named systemd and a unit variable is
 * set; an unknown parent never matches.
 */
#include "service/process_facts.h"

namespace watchdog::service {

namespace {

constexpr std::string_view kServiceManagerName = "systemd";

}  // namespace

bool RunsAsService(const ProcessFacts& facts) {
  return facts.parentName == kServiceManagerName &&
         (!facts.invocationID.empty() || !facts.notifySocket.empty());
}

}  // namespace watchdog::service
