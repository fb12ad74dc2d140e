#pragma once

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <ranges>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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
std::string expected_json_type() {
  if constexpr (std::is_same_v<T, nlohmann::json>)
    return "any value";
  else if constexpr (std::is_same_v<T, bool>)
    return "a boolean";
  else if constexpr (std::is_integral_v<T>)
    return fmt::format("an integer from {} to {}", std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  else if constexpr (std::is_floating_point_v<T>)
    return "a number";
  else if constexpr (std::is_same_v<T, std::string>)
    return "a string";
  else if constexpr (std::ranges::range<T>)
    return "an array";
  else
    static_assert(!sizeof(T), "name the JSON type that T is read from");
}

// Whether `value` is a T as JSON writes it. The JSON library would convert a
// boolean, a fraction or a number out of T's range, or even an out-of-range
// float, which is undefined behaviour; none of them is read as T.
template <class T>
bool holds_json_type(const nlohmann::json& value) {
  if constexpr (std::is_same_v<T, nlohmann::json>)
    return true;
  else if constexpr (std::is_same_v<T, bool>)
    return value.is_boolean();
  else if constexpr (std::is_integral_v<T>)
    return value.is_number_unsigned()  ? std::in_range<T>(value.get<std::uint64_t>())
           : value.is_number_integer() ? std::in_range<T>(value.get<std::int64_t>())
                                       : false;
  else if constexpr (std::is_floating_point_v<T>)
    return value.is_number();
  else if constexpr (std::is_same_v<T, std::string>)
    return value.is_string();
  else
    static_assert(!sizeof(T), "say which JSON values are a T");
}

// Reads `value`, the field `key` (or an element of it), as T.
template <class T>
T read_json_value(const nlohmann::json& value, std::string_view key) {
  if constexpr (std::ranges::range<T> && !std::is_same_v<T, std::string> && !std::is_same_v<T, nlohmann::json>) {
    if (!value.is_array()) throw invalid_type(key, expected_json_type<T>(), value.type_name());
    T read;
    for (std::size_t index = 0; index < value.size(); ++index)
      read.push_back(
          read_json_value<std::ranges::range_value_t<T>>(value[index], fmt::format("{}[{}]", key, index)));
    return read;
  } else {
    if (!holds_json_type<T>(value)) throw invalid_type(key, expected_json_type<T>(), value.type_name());
    return value.template get<T>();
  }
}

// Reads the argument `key` as T; throws ArgumentError ("missing field {key}",
// or the type error above) when it cannot.
template <class T>
T read_arg(const nlohmann::json& args, std::string_view key) {
  const auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end()) throw ArgumentError("missing field " + std::string(key));
  return read_json_value<T>(*found, key);
}

// Reads the argument `key`, which must be a JSON object.
inline nlohmann::json read_object_arg(const nlohmann::json& args, std::string_view key) {
  auto value = read_arg<nlohmann::json>(args, key);
  if (!value.is_object()) throw invalid_type(key, "an object", value.type_name());
  return value;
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
