#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::host {

// A page sent arguments that a command cannot read; its text goes back to the page.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the argument `key` as T; throws ArgumentError ("missing field {key}",
// "invalid type for field {key}: ...") when it cannot.
template <class T>
T read_arg(const nlohmann::json& args, std::string_view key) {
  const auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end()) throw ArgumentError("missing field " + std::string(key));
  try {
    return found->template get<T>();
  } catch (const nlohmann::json::exception& error) {
    throw ArgumentError("invalid type for field " + std::string(key) + ": " + error.what());
  }
}

// Like read_arg, but a missing key or null gives nothing.
template <class T>
std::optional<T> optional_arg(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object() || !args.contains(key) || args.at(std::string(key)).is_null()) return std::nullopt;
  return read_arg<T>(args, key);
}

// Like read_arg, but a missing key or null gives `fallback`.
template <class T>
T read_optional_arg(const nlohmann::json& args, std::string_view key, T fallback) {
  if (!args.is_object() || !args.contains(key) || args.at(std::string(key)).is_null()) return fallback;
  return read_arg<T>(args, key);
}

}  // namespace corvane::host
