#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvane::host {

// The name of the script message handler that carries page calls.
inline constexpr std::string_view kMessageHandler = "corvane";

// Defines window.__CORVANE_IPC__ (post, invoke, callback, uncallback, dispatch)
// before any page script runs; each call it posts begins with `caller_key`.
std::string ipc_script(std::string_view caller_key);

// The global page object window.__CORVANE__ (core, event, app), for pages that use no module of their own.
std::string_view global_api_script();

// The script that runs page callback `handler` with `payload`.
std::string dispatch_script(std::int64_t handler, const nlohmann::ordered_json& payload);

// A page call's answer as the injected script reads it.
std::string reply_text(bool ok, const nlohmann::json& value);

}  // namespace corvane::host
