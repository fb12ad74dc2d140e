/*
 * Checks the JSON form of HealthStatus: the keys healthy, version and error in that order, with an
 * absent error written as null and quotes in the error text escaped.
 */
#include "connection/records/health_status.h"

#include <gtest/gtest.h>

#include "connection/records/json_text.h"

namespace corvane {
namespace {

TEST(HealthStatusJson, KeysInOrderWithNullError) {
  const std::pair<HealthStatus, std::string> cases[] = {
      {HealthStatus{}, R"({"healthy":false,"version":"Unknown","error":null})"},
      {HealthStatus{true, "4.2.0", std::nullopt}, R"({"healthy":true,"version":"4.2.0","error":null})"},
      {HealthStatus{false, "Unknown", "transport error: \"pipe\" closed"},
       R"({"healthy":false,"version":"Unknown","error":"transport error: \"pipe\" closed"})"},
  };
  for (const auto& [health, expected] : cases)
    EXPECT_EQ(compact_json(nlohmann::ordered_json(health)), expected);
}

}  // namespace
}  // namespace corvane
