/*
 * Checks that a two-worker Runtime runs posted tasks on threads named "runtime-worker" and keeps
 * running them after one task throws.
 */
#include "app/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "platform/thread_identity.h"

namespace corvane::app {
namespace {

TEST(Runtime, RunsTasksOnNamedWorkersAndSurvivesAThrowingOne) {
  auto runtime = Runtime::create(2);
  ASSERT_TRUE(runtime.ok()) << runtime.error().text();
  asio::post((*runtime)->executor(), [] { throw std::runtime_error("task failed"); });
  std::promise<std::optional<std::string_view>> name;
  // The throwing task is posted first, so this answer arriving shows that a worker outlived the
  // exception.
  asio::post((*runtime)->executor(), [&] { name.set_value(platform::current_thread_name()); });
  EXPECT_EQ(name.get_future().get(), "runtime-worker");
  (*runtime)->shut_down();
}

}  // namespace
}  // namespace corvane::app
