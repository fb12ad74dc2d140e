#pragma once

#include <asio/execution.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::workers {

// A pool of worker threads that each park in an event loop of their own, so an
// idle pool costs nothing and one continuation wakes at most one thread.
//
// Work handed over from outside the pool goes to the workers in turn. Work that
// a worker hands over (a task resuming another, a timer or socket armed by a
// task) stays on that worker unless the worker already has work waiting, in
// which case it goes to a worker with none. A completion of I/O runs on the
// worker whose loop the I/O object was made in: the worker that made it.
class WorkerPool {
  struct Worker;

 public:
  // Told of an exception that escaped a task; the worker then goes on.
  using FailureReport = std::function<void(std::exception_ptr failure)>;

  class Executor {
   public:
    template <class Function>
    void execute(Function&& function) const {
      Worker* here = pool_->worker_of_this_thread();
      if (here != nullptr && !never_blocks_) {
        std::forward<Function>(function)();
        return;
      }
      Worker& target = pool_->target_for(here);
      target.waiting.fetch_add(1, std::memory_order_relaxed);
      asio::post(target.context, [&target, function = std::forward<Function>(function)]() mutable {
        target.waiting.fetch_sub(1, std::memory_order_relaxed);
        std::move(function)();
      });
    }

    // I/O objects belong to the loop of the worker that makes them; made
    // outside the pool, to the first worker's.
    asio::execution_context& query(asio::execution::context_t) const noexcept {
      Worker* here = pool_->worker_of_this_thread();
      return here != nullptr ? here->context : pool_->workers_.front()->context;
    }
    asio::execution::blocking_t query(asio::execution::blocking_t) const noexcept {
      if (never_blocks_) return asio::execution::blocking.never;
      return asio::execution::blocking.possibly;
    }
    Executor require(asio::execution::blocking_t::never_t) const { return Executor(pool_, true); }
    Executor require(asio::execution::blocking_t::possibly_t) const { return Executor(pool_, false); }

    friend bool operator==(const Executor& a, const Executor& b) noexcept {
      return a.pool_ == b.pool_ && a.never_blocks_ == b.never_blocks_;
    }
    friend bool operator!=(const Executor& a, const Executor& b) noexcept { return !(a == b); }

   private:
    friend class WorkerPool;
    Executor(WorkerPool* pool, bool never_blocks) : pool_(pool), never_blocks_(never_blocks) {}
    WorkerPool* pool_;
    bool never_blocks_;
  };

  // Starts `count` workers (at least one), each named `thread_name` (which must
  // outlive them; an empty one leaves them unnamed). Throws what starting a
  // thread or an event loop throws.
  WorkerPool(unsigned count, std::string_view thread_name, FailureReport report_failure);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  Executor executor() { return Executor(this, false); }
  std::size_t size() const { return workers_.size(); }

  // Stops the workers and waits for them; work not yet run is dropped.
  void shut_down();

 private:
  // An event loop whose services can be shut down before it is destroyed: a
  // task left in one worker's loop may hold I/O objects of another's.
  struct Loop : asio::io_context {
    Loop() : asio::io_context(1) {}
    void shut_services() { shutdown(); }
  };

  struct Worker {
    // Only this worker's thread runs the loop.
    Loop context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
    std::atomic<int> waiting{0};
    std::thread thread;
  };

  Worker* worker_of_this_thread() const;
  Worker& target_for(Worker* here);
  void run(Worker& worker, std::string_view thread_name);

  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<std::size_t> next_{0};
  FailureReport report_failure_;
};

}  // namespace corvane::workers
