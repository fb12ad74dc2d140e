#include "workers/worker_pool.h"

#include <algorithm>
#include <asio/steady_timer.hpp>
#include <exception>

#include "platform/thread_identity.h"

namespace corvane::workers {
namespace {

struct CurrentWorker {
  const WorkerPool* pool = nullptr;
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
  // Every loop drops its tasks while all the loops still exist.
  for (auto& worker : workers_) worker->context.shut_services();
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

WorkerPool::Worker& WorkerPool::target_for(Worker* here) {
  const std::size_t start = next_.fetch_add(1, std::memory_order_relaxed);
  if (here == nullptr) return *workers_[start % workers_.size()];
  if (here->waiting.load(std::memory_order_relaxed) == 0) return *here;
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    Worker& other = *workers_[(start + i) % workers_.size()];
    if (other.waiting.load(std::memory_order_relaxed) == 0) return other;
  }
  return *here;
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
