#pragma once

#include <memory>

#include "base/result.h"
#include "workers/worker_pool.h"

namespace corvane::app {

// The process's asynchronous runtime: a pool of worker threads, one per
// processor. Start-up and the agent link run their tasks here.
class Runtime {
 public:
  static Result<std::unique_ptr<Runtime>> create();
  static Result<std::unique_ptr<Runtime>> create(unsigned worker_count);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  workers::WorkerPool::Executor executor() { return workers_.executor(); }

  // Stops the workers and waits for them.
  void shut_down() { workers_.shut_down(); }

 private:
  explicit Runtime(unsigned worker_count);

  workers::WorkerPool workers_;
};

}  // namespace corvane::app
