#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ranges>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvane::host {

// A page sent arguments that a command cannot read; its text goes back to the page.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one wording of a type error: "invalid type for field width: expected a
// number, found string".
inline ArgumentError invalid_type(std::string_view key, std::string_view expected, std::string_view found) {
  return ArgumentError("invalid type for field " + std::string(key) + ": expected " + std::string(expected) +
                       ", found " + std::string(found));
}

// How a type error names what a reader of T wanted.
template <class T>
std::string_view expected_json_type() {
  if constexpr (std::is_same_v<T, nlohmann::json>)
    return "any value";
  else if constexpr (std::is_same_v<T, bool>)
    return "a boolean";
  else if constexpr (std::is_arithmetic_v<T>)
    return "a number";
  else if constexpr (std::is_same_v<T, std::string>)
    return "a string";
  else if constexpr (std::ranges::range<T>)
    return "an array";
  else
    static_assert(!sizeof(T), "name the JSON type that T is read from");
}

// Reads the argument `key` as T; throws ArgumentError ("missing field {key}",
// or the type error above) when it cannot.
template <class T>
T read_arg(const nlohmann::json& args, std::string_view key) {
  const auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end()) throw ArgumentError("missing field " + std::string(key));
  try {
    return found->template get<T>();
  } catch (const nlohmann::json::exception&) {
    throw invalid_type(key, expected_json_type<T>(), found->type_name());
  }
}

// What the page reads when a command refused its arguments: the command, then
// the argument and why.
inline std::string refused_arguments_text(std::string_view command, const ArgumentError& error) {
  return "invalid arguments for command " + std::string(command) + ": " + error.what();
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
