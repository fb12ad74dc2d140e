/*
 * Runs tasks on the GLib main thread for other threads. post runs a task at once when already on
 * that thread; otherwise the task is queued and drain is scheduled as an idle source. drain runs
 * at most batch_ tasks per turn and reschedules itself, at lower priority, for the rest. close
 * refuses new tasks and discards the queued ones, and run_guarded logs any exception a task
 * throws.
 */
#include "host/ui_thread_linux.h"

#include <algorithm>
#include <iterator>

#include "logging/task_failure.h"

namespace corvane::host {

namespace {

// Below GTK's redraw (G_PRIORITY_HIGH_IDLE + 20), which GDK cannot be included
// here to name.
constexpr int kBacklogPriority = G_PRIORITY_HIGH_IDLE + 30;

}  // namespace

bool UiThread::post(std::function<void()> task) {
  if (is_current()) {
    run_guarded(task);
    return true;
  }
  return enqueue(std::move(task));
}

bool UiThread::has_closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool UiThread::enqueue(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  queue_.push_back(std::move(task));
  // source_ is nonzero while a drain is scheduled, so many posts share one idle source.
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &UiThread::drain, this, nullptr);
  return true;
}

gboolean UiThread::drain(gpointer self) {
  auto* ui = static_cast<UiThread*>(self);
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(ui->mutex_);
    const auto taken = std::min(ui->batch_, ui->queue_.size());
    tasks.insert(tasks.end(), std::make_move_iterator(ui->queue_.begin()),
                 std::make_move_iterator(ui->queue_.begin() + static_cast<std::ptrdiff_t>(taken)));
    ui->queue_.erase(ui->queue_.begin(), ui->queue_.begin() + static_cast<std::ptrdiff_t>(taken));
    // With batch_ 8 and 20 queued, 8 run now and 12 wait for a drain below redraw priority, so the
    // window can repaint between batches.
    ui->source_ = ui->queue_.empty() ? 0 : g_idle_add_full(kBacklogPriority, &UiThread::drain, ui, nullptr);
  }
  // Tasks run after the lock is released, so a task may post again without deadlocking.
  for (auto& task : tasks) run_guarded(task);
  return G_SOURCE_REMOVE;
}

void UiThread::run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    task_failure(std::current_exception());
  }
}

Error UiThread::task_failure(const std::exception_ptr& failure) {
  logging::LogTaskFailure("corvane_host", "ui_thread")(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return Error(error.what());
  } catch (...) {
    return Error("unknown exception");
  }
}

void UiThread::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
    // The queued tasks are swapped out and destroyed only after the lock is released, when dropped
    // leaves scope.
    dropped.swap(queue_);
    answered_.notify_all();
  }
}

}  // namespace corvane::host
