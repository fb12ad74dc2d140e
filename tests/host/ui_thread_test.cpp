#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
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

// Each task stands for an event that changes the page: it asks for a paint,
// as GTK does, at GTK's redraw priority. A flood of such tasks, all queued
// before the loop turns, must leave room for that paint every batch.
TEST(UiThread, AFloodOfTasksRunsInBatchesWithPaintsBetween) {
  struct Run {
    std::string order;  // 't' a task, 'p' a paint
    bool paint_wanted = false;
  } run;
  constexpr std::size_t kBatch = 8;
  constexpr std::size_t kTasks = 100;
  UiThread ui(kBatch);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto paint = [](gpointer data) -> gboolean {
    auto* r = static_cast<Run*>(data);
    r->order += 'p';
    r->paint_wanted = false;
    return G_SOURCE_REMOVE;
  };
  std::thread poster([&] {
    for (std::size_t i = 0; i < kTasks; ++i) {
      ui.post([&] {
        run.order += 't';
        if (run.paint_wanted) return;
        run.paint_wanted = true;
        g_idle_add_full(G_PRIORITY_HIGH_IDLE + 20, paint, &run, nullptr);
      });
    }
    ui.post([loop] { g_main_loop_quit(loop); });
  });
  poster.join();
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  EXPECT_EQ(std::count(run.order.begin(), run.order.end(), 't'), static_cast<long>(kTasks));
  std::size_t longest = 0;
  std::size_t current = 0;
  for (const char step : run.order) {
    current = step == 't' ? current + 1 : 0;
    longest = std::max(longest, current);
  }
  EXPECT_LE(longest, kBatch) << run.order;
  EXPECT_GE(std::count(run.order.begin(), run.order.end(), 'p'), static_cast<long>(kTasks / kBatch)) << run.order;
}

}  // namespace
}  // namespace corvane::host
