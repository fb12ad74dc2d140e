#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::host {

// WebKit does not say which frame posted a page call, and every frame of the
// page can post. The script injected into the main frame alone adds a key of
// its window to each call; a frame of another origin cannot read it.
inline constexpr std::size_t kCallerKeyLength = 32;

// A new, unguessable key for one window's page calls.
std::string new_caller_key();

// Who posted a page call, as far as the bridge can tell.
struct Caller {
  bool main_frame = false;  // the call carried the window's key
  std::string page_uri;     // the address of the window's page
};

// A posted message: the call's text, without the key when it began with `key`.
struct PostedCall {
  std::string_view text;
  bool keyed = false;
};
PostedCall open_posted_call(std::string_view message, std::string_view key);

// The bridge serves only the main frame of a page at the app's own origin.
bool may_call(const Caller& caller);

}  // namespace corvane::host
