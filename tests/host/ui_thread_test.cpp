#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "host/ui_thread_linux.h"
#include "support/log_capture.h"

namespace corvane::host {
namespace {

using testing::LogCapture;

// The loop of this thread, which owns the UiThread, runs while another thread
// hands it tasks that throw.
TEST(UiThread, ATaskThatThrowsIsLoggedAndItsCallerAnswered) {
  const LogCapture log;
  UiThread ui;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::optional<Result<int>> answer;
  bool later_task_ran = false;
  std::thread caller([&] {
    ui.post([] { throw std::runtime_error("the window is gone"); });
    ui.post([&] { later_task_ran = true; });
    answer = ui.call<int>([]() -> Result<int> { throw std::logic_error("no monitor"); });
    ui.post([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  caller.join();
  g_main_loop_unref(loop);

  EXPECT_TRUE(later_task_ran);
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error().text(), "no monitor");

  // On the loop's own thread the tasks run at once, under the same rule.
  ui.post([] { throw 1; });
  const auto own = ui.call<int>([]() -> Result<int> { throw std::runtime_error("at once"); });
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error().text(), "at once");

  EXPECT_EQ(log.lines("corvane_host"),
            (std::vector{testing::error("corvane_host", "Task ui_thread failed: the window is gone"),
                         testing::error("corvane_host", "Task ui_thread failed: no monitor"),
                         testing::error("corvane_host", "Task ui_thread failed with an unknown exception"),
                         testing::error("corvane_host", "Task ui_thread failed: at once")}));
}

}  // namespace
}  // namespace corvane::host
