#include "workers/worker_pool.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <exception>

#include "platform/thread_identity.h"

namespace corvane::workers {
namespace {

struct CurrentWorker {
  WorkerPool* pool = nullptr;
  void* worker = nullptr;
};
thread_local CurrentWorker current_worker;

}  // namespace

WorkerPool::WorkerPool(unsigned count, std::string_view thread_name, FailureReport report_failure)
    : report_failure_(std::move(report_failure)) {
  count = std::max(1U, count);
  for (unsigned i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->keep_running.emplace(worker->context.get_executor());
    // Builds the worker's I/O and timer reactor now, so that its failure is the
    // pool's and not the first timer's.
    asio::steady_timer reactor_probe(worker->context);
    workers_.push_back(std::move(worker));
  }
  try {
    for (auto& worker : workers_)
      worker->thread = std::thread([this, worker = worker.get(), thread_name] { run(*worker, thread_name); });
  } catch (...) {
    shut_down();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  shut_down();
  closed_.store(true);
  // Every loop drops its tasks while all the loops still exist. A task dropped
  // may hand over more (a coroutine's frame releasing a lock to the next
  // waiter): those are dropped too, before any worker goes.
  for (auto& worker : workers_) worker->context.shut_services();
  drop_waiting_work();
}

void WorkerPool::shut_down() {
  for (auto& worker : workers_) {
    worker->keep_running.reset();
    worker->context.stop();
  }
  for (auto& worker : workers_)
    if (worker->thread.joinable()) worker->thread.join();
}

WorkerPool::Worker* WorkerPool::worker_of_this_thread() const {
  return current_worker.pool == this ? static_cast<Worker*>(current_worker.worker) : nullptr;
}

bool WorkerPool::Worker::claim_if_idle() {
  if (running.load(std::memory_order_relaxed) != 0) return false;
  int none = 0;
  if (!waiting.compare_exchange_strong(none, 1)) return false;
  // Looked at again once claimed: a worker counts itself running before it
  // takes a task, so one that took its last task since is seen running here.
  if (running.load() == 0) return true;
  waiting.fetch_sub(1);
  return false;
}

WorkerPool::Worker& WorkerPool::claim_target(Worker* here) {
  if (here != nullptr && here->in_blocking_call.load(std::memory_order_relaxed)) here = nullptr;
  if (here != nullptr && here->waiting.load(std::memory_order_relaxed) == 0) {
    here->waiting.fetch_add(1, std::memory_order_relaxed);
    return *here;
  }
  // The first idle worker in order: a quiet pool wakes the same thread each
  // time, the one whose loop holds the I/O objects made outside the pool. The
  // claim counts the task as waiting there at once, so a hand-over at the
  // same moment finds that worker taken and looks further.
  for (auto& other : workers_)
    if (other->claim_if_idle()) return *other;
  // Nobody is idle: whoever runs out of work first takes it over.
  Worker* target = here;
  for (std::size_t tries = 0; target == nullptr && tries < workers_.size(); ++tries) {
    Worker& next = *workers_[next_.fetch_add(1, std::memory_order_relaxed) % workers_.size()];
    if (!next.in_blocking_call.load(std::memory_order_relaxed)) target = &next;
  }
  if (target == nullptr) target = workers_.front().get();
  target->waiting.fetch_add(1, std::memory_order_relaxed);
  return *target;
}

void WorkerPool::hand_over(Worker* here, Task task) {
  Worker& target = claim_target(here);
  {
    std::lock_guard lock(target.queue_mutex);
    target.queue.push_back(std::move(task));
  }
  if (closed_.load(std::memory_order_relaxed)) return;
  asio::post(target.context, [this, &target] { run_next(target); });
}

WorkerPool* WorkerPool::of_this_thread() {
  return current_worker.pool;
}

void WorkerPool::enter_blocking_call() {
  Worker& here = *worker_of_this_thread();
  here.in_blocking_call.store(true, std::memory_order_relaxed);
  while (auto task = here.take()) hand_over(nullptr, std::move(*task));
}

void WorkerPool::leave_blocking_call() {
  worker_of_this_thread()->in_blocking_call.store(false, std::memory_order_relaxed);
}

std::optional<Task> WorkerPool::Worker::take() {
  std::lock_guard lock(queue_mutex);
  if (queue.empty()) return std::nullopt;
  auto task = std::move(queue.front());
  queue.pop_front();
  waiting.fetch_sub(1);
  return task;
}

void WorkerPool::run_next(Worker& worker) {
  {
    // Running before the task leaves the queue, so the worker never looks idle while it holds one.
    const Running running(worker);
    // Empty when another worker took the task over.
    if (auto task = worker.take()) std::move (*task)();
  }
  take_over_waiting_work(worker);
}

void WorkerPool::take_over_waiting_work(Worker& here) {
  if (here.waiting.load(std::memory_order_relaxed) != 0) return;
  for (auto& other : workers_) {
    // An idle worker with work waiting is already woken to run it.
    if (other.get() == &here || other->running.load(std::memory_order_relaxed) == 0 ||
        other->waiting.load(std::memory_order_relaxed) == 0)
      continue;
    const Running running(here);
    auto task = other->take();
    if (!task) continue;
    std::move (*task)();
    // More may wait; looking again later lets this loop's own work go first.
    asio::post(here.context, [this, &here] { take_over_waiting_work(here); });
    return;
  }
}

void WorkerPool::drop_waiting_work() {
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (auto& worker : workers_) {
      std::deque<Task> left;
      {
        std::lock_guard lock(worker->queue_mutex);
        left.swap(worker->queue);
        worker->waiting.store(0, std::memory_order_relaxed);
      }
      dropped = dropped || !left.empty();
    }
  }
}

void WorkerPool::run(Worker& worker, std::string_view thread_name) {
  if (!thread_name.empty()) platform::set_current_thread_name(thread_name);
  current_worker = {this, &worker};
  for (;;) {
    try {
      worker.context.run();
      return;
    } catch (...) {
      report_failure_(std::current_exception());
    }
  }
}

}  // namespace corvane::workers
