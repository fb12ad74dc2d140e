/*
 * Checks per-thread identity. The main thread reads as named main and numbered 1 on repeated
 * calls. A fresh thread has no name until it sets one. Each new thread gets a number other than 1
 * and other than the previous thread's.
 */
#include "platform/thread_identity.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane::platform {
namespace {

TEST(ThreadIdentity, MainIsNamedAndNumberedOneOthersAreDistinct) {
  ASSERT_EQ(current_thread_name(), "main");  // gtest runs tests on the main thread
  EXPECT_EQ(current_thread_number(), 1U);
  EXPECT_EQ(current_thread_number(), 1U);

  std::optional<std::string_view> unnamed;
  std::optional<std::string_view> named;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  std::thread([&] {
    unnamed = current_thread_name();
    first = current_thread_number();
  }).join();
  std::thread([&] {
    set_current_thread_name("runtime-worker");
    named = current_thread_name();
    second = current_thread_number();
  }).join();
  EXPECT_EQ(unnamed, std::nullopt);
  EXPECT_EQ(named, "runtime-worker");
  EXPECT_NE(first, 1U);
  EXPECT_NE(second, 1U);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace corvane::platform
