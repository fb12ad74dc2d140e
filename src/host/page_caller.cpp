/*
 * Makes a window's caller key, strips it from posted messages, and decides whether a caller may
 * use the bridge.
 */
#include "host/page_caller.h"

#include <fmt/format.h>

#include <random>

#include "host/app_origin.h"

namespace corvane::host {

std::string new_caller_key() {
  std::random_device entropy;
  std::string key;
  while (key.size() < kCallerKeyLength) key += fmt::format("{:08x}", entropy());
  return key.substr(0, kCallerKeyLength);
}

PostedCall open_posted_call(std::string_view message, std::string_view key) {
  if (!key.empty() && message.starts_with(key)) return {message.substr(key.size()), true};
  return {message, false};
}

bool may_call(const Caller& caller) {
  return caller.main_frame && is_app_origin(caller.page_uri);
}

}  // namespace corvane::host
