/*
 * Table-driven checks of read_arg and read_object_arg. Each pulls one named field out of a
 * command's JSON arguments and returns it as the requested type, or throws ArgumentError. The
 * error message names the field, the accepted type or range, and the JSON type found. reads wraps
 * a typed reader as a JSON-returning function, so readers of different types share one table.
 * outcome turns either result into a comparable {"value"} or {"error"} object.
 */
#include "host/command_args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace corvane::host {
namespace {

using nlohmann::json;

// What a reader made of the arguments: the value it read, as JSON, or its refusal.
template <class T>
std::function<json(const json&)> reads(std::string_view key) {
  // key is a string_view copied into the lambda, so the characters it views must outlive the
  // function. The string literals passed here do.
  return [key](const json& args) { return json(read_arg<T>(args, key)); };
}

json outcome(const std::function<json(const json&)>& reader, const json& args) {
  try {
    return {{"value", reader(args)}};
  } catch (const ArgumentError& error) {
    return {{"error", error.what()}};
  }
}

json read_value(json value) {
  return {{"value", std::move(value)}};
}
json refused(std::string text) {
  return {{"error", std::move(text)}};
}

// 4294967295 is 2^32 − 1, the largest std::uint32_t.
constexpr std::string_view kRidRange = "an integer from 0 to 4294967295";

struct ArgCase {
  std::string_view what;
  std::function<json(const json&)> reader;
  json args;
  json expected;
};

TEST(CommandArgs, ReadOnlyValuesOfTheFieldsOwnTypeAndRange) {
  const auto rid = reads<std::uint32_t>("rid");
  const auto handler = reads<std::int64_t>("handler");
  const auto event_id = reads<std::uint64_t>("eventId");
  const auto bytes = reads<std::vector<std::uint8_t>>("bytes");
  const auto width = reads<double>("width");
  const auto visible = reads<bool>("visible");
  const auto id = reads<std::string>("id");
  const auto options = [](const json& args) { return read_object_arg(args, "options"); };
  const auto rid_refused = [](std::string_view found) {
    return refused(fmt::format("invalid type for field rid: expected {}, found {}", kRidRange, found));
  };
  // These are the std::int64_t limits, -2^63 and 2^63 − 1, as the message spells them out.
  const std::string handler_range = "an integer from -9223372036854775808 to 9223372036854775807";

  // Integer fields accept only exact JSON integers in range. Booleans are reported as "boolean",
  // while fractions and even 1.0 parsed from text are reported as "number". A double field, by
  // contrast, accepts an integer, so 340 reads as 340.0.
  const ArgCase cases[] = {
      {"an integer", rid, {{"rid", 7}}, read_value(7)},
      {"the largest u32", rid, {{"rid", 4294967295U}}, read_value(4294967295U)},
      {"a boolean is no integer", rid, {{"rid", true}}, rid_refused("boolean")},
      {"past u32 by 2^32", rid, {{"rid", 4294967296ULL + 999999}}, rid_refused("number")},
      {"negative", rid, {{"rid", -1}}, rid_refused("number")},
      {"a fraction", rid, {{"rid", 1.5}}, rid_refused("number")},
      {"a whole float", rid, json::parse(R"({"rid": 1.0})"), rid_refused("number")},
      {"a string of digits", rid, {{"rid", "1"}}, rid_refused("string")},
      {"missing", rid, json::object(), refused("missing field rid")},
      {"not an object", rid, json::array({1}), refused("missing field rid")},
      {"negative handler", handler, {{"handler", -5}}, read_value(-5)},
      {"a fraction handler", handler, {{"handler", 1.9}},
       refused("invalid type for field handler: expected " + handler_range + ", found number")},
      {"a float far past i64", handler, {{"handler", 1e300}},
       refused("invalid type for field handler: expected " + handler_range + ", found number")},
      {"past i64", handler, {{"handler", 9223372036854775808ULL}},
       refused("invalid type for field handler: expected " + handler_range + ", found number")},
      {"a negative event id", event_id, {{"eventId", -1}},
       refused("invalid type for field eventId: expected an integer from 0 to 18446744073709551615, found number")},
      {"bytes", bytes, {{"bytes", {0, 137, 255}}}, read_value({0, 137, 255})},
      {"no bytes", bytes, {{"bytes", json::array()}}, read_value(json::array())},
      {"a byte past 255", bytes, {{"bytes", {1, 256}}},
       refused("invalid type for field bytes[1]: expected an integer from 0 to 255, found number")},
      {"bytes of other types", bytes, {{"bytes", {-1, 1.5, true}}},
       refused("invalid type for field bytes[0]: expected an integer from 0 to 255, found number")},
      {"a boolean byte", bytes, {{"bytes", {1, true}}},
       refused("invalid type for field bytes[1]: expected an integer from 0 to 255, found boolean")},
      {"bytes as a string", bytes, {{"bytes", "PNG"}},
       refused("invalid type for field bytes: expected an array, found string")},
      {"a fraction width", width, {{"width", 340.5}}, read_value(340.5)},
      {"an integer width", width, {{"width", 340}}, read_value(340.0)},
      {"a boolean width", width, {{"width", true}},
       refused("invalid type for field width: expected a number, found boolean")},
      {"a boolean", visible, {{"visible", false}}, read_value(false)},
      {"a number is no boolean", visible, {{"visible", 1}},
       refused("invalid type for field visible: expected a boolean, found number")},
      {"a string", id, {{"id", "tray"}}, read_value("tray")},
      {"a number is no string", id, {{"id", 5}}, refused("invalid type for field id: expected a string, found number")},
      {"an object", options, {{"options", {{"id", "tray"}}}}, read_value({{"id", "tray"}})},
      {"a number is no object", options, {{"options", 5}},
       refused("invalid type for field options: expected an object, found number")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing whole outcome objects checks the exact message text, not only that the reader
    // refused.
    EXPECT_EQ(outcome(c.reader, c.args), c.expected);
  }
}

}  // namespace
}  // namespace corvane::host
