#pragma once

#include <glib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.h"
#include "workers/blocking_call.h"

namespace corvane::host {

// Hands work to the GLib main loop of the thread that made it. Queued tasks
// run in batches of at most `batch` per turn of the loop; what is left then
// waits behind GTK's layout and paint, so a flood of tasks cannot keep the
// window from being drawn.
class UiThread {
 public:
  static constexpr std::size_t kDefaultBatch = 32;

  explicit UiThread(std::size_t batch = kDefaultBatch) : owner_(std::this_thread::get_id()), batch_(batch) {}
  ~UiThread() { close(); }
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == owner_; }
  // True once the loop has ended.
  bool has_closed();

  // Runs `task` on the loop's thread: at once when already there, else queued.
  // False when the loop has ended and the task was dropped. An exception that
  // escapes the task is logged.
  bool post(std::function<void()> task);

  // Runs `task` on the loop's thread and waits for its result, a pool's worker
  // out of its pool meanwhile; an exception that escapes the task is logged,
  // and its text is the error.
  template <class T>
  Result<T> call(std::function<Result<T>()> task) {
    if (is_current()) return call_guarded(task);
    auto slot = std::make_shared<std::optional<Result<T>>>();
    const bool queued = enqueue([this, slot, task = std::move(task)] {
      auto result = call_guarded(task);
      std::lock_guard lock(mutex_);
      slot->emplace(std::move(result));
      answered_.notify_all();
    });
    if (!queued) return closed_error();
    const workers::BlockingCall blocking;
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return slot->has_value() || closed_; });
    if (!slot->has_value()) return closed_error();
    return std::move(**slot);
  }

  // The loop has ended: drops queued tasks and releases every waiting caller.
  void close();

  static Error closed_error() { return Error("the event loop is not running"); }

 private:
  bool enqueue(std::function<void()> task);
  static gboolean drain(gpointer self);
  static void run_guarded(const std::function<void()>& task);
  template <class T>
  static Result<T> call_guarded(const std::function<Result<T>()>& task) {
    try {
      return task();
    } catch (...) {
      return task_failure(std::current_exception());
    }
  }
  // Logs why a task failed and gives the reason as an error.
  static Error task_failure(const std::exception_ptr& failure);

  const std::thread::id owner_;
  const std::size_t batch_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;
  bool closed_ = false;
};

}  // namespace corvane::host
