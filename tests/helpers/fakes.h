/*
 * Test doubles for the desktop, window, tray, display and DWM interfaces, each returning answers a
 * test sets in advance. FakeWindow returns its configured results and logs every change request as
 * a short string that tests compare against, under a mutex so other threads may call it.
 * FakeDesktop hands out its shared FakeWindow and optional FakeTray by label, finds monitors by
 * point, and records each point asked. Its post either runs a task at once or, while hold_posted
 * is set, queues it until run_posted, letting tests fix when posted work happens.
 */
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helpers/desktop.h"
#include "platform/display.h"
#include "platform/dwm.h"

namespace corvane::testing {

// Window main: answers as configured and records the changes asked of it
// ("size 425x251", "zoom 1.25", "position 1570,618", "show", "focus").
class FakeWindow final : public helpers::Window {
 public:
  Result<helpers::PhysicalSize> inner = helpers::PhysicalSize{340, 412};
  Result<helpers::PhysicalSize> outer = helpers::PhysicalSize{340, 412};
  Result<double> scale = 1.0;
  Result<helpers::Point> position = helpers::Point{1570.0, 618.0};
  Result<void> size_answer;
  Result<void> zoom_answer;
  Result<void> position_answer;
  Result<void> show_answer;
  Result<void> focus_answer;

  Result<helpers::PhysicalSize> inner_size() const override { return inner; }
  Result<helpers::PhysicalSize> outer_size() const override { return outer; }
  Result<double> scale_factor() const override { return scale; }
  Result<helpers::Point> outer_position() const override {
    const std::lock_guard lock(mutex_);
    return position;
  }
  Result<void> set_logical_size(double width, double height) override {
    return note(fmt::format("size {}x{}", width, height), size_answer);
  }
  Result<void> set_page_zoom(double factor) override {
    return note(fmt::format("zoom {}", factor), zoom_answer);
  }
  // A position that is set is where the window is from then on.
  Result<void> set_physical_position(std::int32_t x, std::int32_t y) override {
    // Only a successful answer moves the window, so after a failed set the next outer_position
    // still reports the old spot.
    if (position_answer) {
      const std::lock_guard lock(mutex_);
      position = helpers::Point{static_cast<double>(x), static_cast<double>(y)};
    }
    return note(fmt::format("position {},{}", x, y), position_answer);
  }
  Result<void> show() override { return note("show", show_answer); }
  Result<void> set_focus() override { return note("focus", focus_answer); }

  std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // The call is logged even when the configured answer is an error, so tests see failed attempts
  // in calls() too.
  Result<void> note(std::string call, const Result<void>& answer) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return answer;
  }

  // Mutable so the const readers calls() and outer_position can lock it; it guards calls_ and
  // position, not the other answer fields.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class FakeTray final : public helpers::TrayIcon {
 public:
  explicit FakeTray(Result<std::optional<helpers::TrayRect>> answer) : answer_(std::move(answer)) {}
  Result<std::optional<helpers::TrayRect>> rect() const override { return answer_; }

 private:
  Result<std::optional<helpers::TrayRect>> answer_;
};

class FakeDesktop final : public helpers::Desktop {
 public:
  // Shared, so copies of the desktop, such as the one with_monitor returns, all hand out the same
  // window and its call log.
  std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>();
  std::shared_ptr<FakeTray> tray;
  std::vector<helpers::Monitor> monitors;
  // An empty optional without an error: the lookup succeeds but finds no primary monitor.
  Result<std::optional<helpers::Monitor>> primary = std::optional<helpers::Monitor>();
  Result<void> monitor_lookup_answer;  // an error fails every lookup by point
  Result<helpers::Point> cursor = helpers::Point{100.0, 100.0};

  // A desktop of one monitor, which is the primary one, with the tray icon's top at `tray_top`.
  static FakeDesktop with_monitor(helpers::Monitor monitor, std::optional<double> tray_top) {
    FakeDesktop desktop;
    desktop.monitors = {monitor};
    desktop.primary = std::optional(monitor);
    if (tray_top) desktop.set_tray_top(*tray_top);
    return desktop;
  }

  void set_tray_top(double top) {
    // A 24x24 icon at x 0 whose top is `top`.
    tray = std::make_shared<FakeTray>(std::optional(helpers::TrayRect{0.0, top, 24.0, 24.0}));
  }

  std::shared_ptr<helpers::Window> window(std::string_view label) const override {
    return label == helpers::kMainWindow ? main : nullptr;
  }
  std::shared_ptr<helpers::TrayIcon> tray_by_id(std::string_view id) const override {
    return id == helpers::kTrayIcon ? tray : nullptr;
  }
  Result<std::optional<helpers::Monitor>> primary_monitor() const override { return primary; }
  Result<std::optional<helpers::Monitor>> monitor_from_point(double x, double y) const override {
    // Recorded before the error check, so failed lookups appear in asked_points as well.
    asked_points.push_back({x, y});
    if (!monitor_lookup_answer) return monitor_lookup_answer.error();
    for (const auto& m : monitors) {
      // Bounds are half-open: with x 0 and width 1920, x 1920 falls outside; the sums are taken in
      // double.
      if (x >= m.x && y >= m.y && x < static_cast<double>(m.x) + m.width &&
          y < static_cast<double>(m.y) + m.height)
        return std::optional(m);
    }
    return std::optional<helpers::Monitor>();
  }
  Result<helpers::Point> cursor_position() const override { return cursor; }
  // Runs the task at once, or, while held, when run_posted is called.
  void post(std::function<void()> task) const override {
    std::unique_lock lock(posted_->mutex);
    if (!hold_posted) {
      // Unlocked before the task runs, so a task that posts again does not block on this
      // non-recursive mutex.
      lock.unlock();
      task();
      return;
    }
    posted_->tasks.push_back(std::move(task));
    // Wakes wait_for_posted so it can recheck the queue size.
    posted_->changed.notify_all();
  }
  void wait_for_posted(std::size_t count) const {
    std::unique_lock lock(posted_->mutex);
    // Gives up after 10 seconds without reporting whether `count` tasks arrived.
    posted_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return posted_->tasks.size() >= count; });
  }
  void run_posted() const {
    std::vector<std::function<void()>> tasks;
    {
      const std::lock_guard lock(posted_->mutex);
      // The queue is emptied under the lock and the tasks run outside it, so a task that posts
      // while held queues for the next run_posted call, not this one.
      tasks.swap(posted_->tasks);
    }
    for (const auto& task : tasks) task();
  }

  bool hold_posted = false;

  // Mutable so the const monitor_from_point can append to it.
  mutable std::vector<helpers::Point> asked_points;

 private:
  struct PostedTasks {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::function<void()>> tasks;
  };
  // Behind a shared_ptr so the desktop stays copyable despite the mutex, and its copies share one
  // queue.
  std::shared_ptr<PostedTasks> posted_ = std::make_shared<PostedTasks>();
};

class FakeDisplay final : public platform::Display {
 public:
  explicit FakeDisplay(double pixels_per_inch) : pixels_per_inch_(pixels_per_inch) {}
  double pixels_per_inch() const override { return pixels_per_inch_; }

 private:
  double pixels_per_inch_;
};

class FakeDwm final : public platform::Dwm {
 public:
  explicit FakeDwm(Result<std::uint32_t> colour) : colour_(std::move(colour)) {}
  Result<std::uint32_t> colorization_colour() const override { return colour_; }

 private:
  Result<std::uint32_t> colour_;
};

}  // namespace corvane::testing
