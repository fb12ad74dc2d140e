#pragma once

#include <asio/execution.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "workers/task.h"

namespace corvane::workers {

// A pool of worker threads that each park in an event loop of their own, so an
// idle pool costs nothing and one continuation wakes at most one thread.
//
// Work handed over from outside the pool goes to the first idle worker, so a
// quiet pool keeps waking one thread; hand-overs at one moment each claim an
// idle worker of their own. Work that a worker hands over (a task resuming
// another, a timer or socket armed by a task) stays on that worker unless the
// worker already has work waiting, in which case it goes to an idle worker if
// there is one. A worker that runs out of work takes over work waiting behind
// a busy one. A completion of I/O runs on the worker whose loop the I/O object
// was made in: the worker that made it.
//
// Work that stayed on a worker waits for that worker's task to end: nothing
// watches for a task that blocks, as that would wake a second thread at every
// hand-over. A call that blocks its thread therefore runs inside a
// BlockingCall (blocking_call.h), which takes its worker out of the pool
// meanwhile: the work waiting on it goes to idle workers and no new work
// stays with it (only completions of its own I/O objects wait for it).
//
// The pool may be destroyed at any moment: work not yet run is dropped, and so
// is the work that dropping it hands over.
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
        pool_->run_here(*here, std::forward<Function>(function));
        return;
      }
      pool_->hand_over(here, Task(std::forward<Function>(function)));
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
    // Work handed to this worker, in order; another worker may take it over.
    std::mutex queue_mutex;
    std::deque<Task> queue;
    // Tasks handed to this worker and not yet taken, counted from the moment
    // a hand-over picks it.
    std::atomic<int> waiting{0};
    // How deep this worker's thread is in running work; written by it alone.
    std::atomic<int> running{0};
    std::atomic<bool> in_blocking_call{false};
    std::thread thread;

    // Counts one task as waiting here when the worker is idle.
    bool claim_if_idle();
    std::optional<Task> take();
  };

  // Counts the worker as running while it lives; ordered before what the
  // worker then takes from its queue, for a hand-over claiming it.
  class Running {
   public:
    explicit Running(Worker& worker) : worker_(worker) {
      worker_.running.store(worker_.running.load(std::memory_order_relaxed) + 1);
    }
    ~Running() {
      worker_.running.store(worker_.running.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    Worker& worker_;
  };

  template <class Function>
  void run_here(Worker& here, Function&& function) {
    {
      const Running running(here);
      std::forward<Function>(function)();
    }
    if (here.running.load(std::memory_order_relaxed) == 0) take_over_waiting_work(here);
  }

  friend class BlockingCall;

  Worker* worker_of_this_thread() const;
  // The worker a task handed over from `here` goes to, with the task counted as waiting there.
  Worker& claim_target(Worker* here);
  void hand_over(Worker* here, Task task);
  // The pool whose worker this thread is, if any.
  static WorkerPool* of_this_thread();
  // Called on one of this pool's workers.
  void enter_blocking_call();
  void leave_blocking_call();
  void run_next(Worker& worker);
  void take_over_waiting_work(Worker& here);
  void drop_waiting_work();
  void run(Worker& worker, std::string_view thread_name);

  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<std::size_t> next_{0};
  // Set once the workers are gone for good: work handed over is only queued, to be dropped.
  std::atomic<bool> closed_{false};
  FailureReport report_failure_;
};

}  // namespace corvane::workers
