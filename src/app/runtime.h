#pragma once

#include <asio.hpp>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"

namespace corvane::app {

// The process's asynchronous runtime: one io_context run by a pool of worker
// threads, one per processor. Start-up and the agent link run their tasks here.
class Runtime {
 public:
  static Result<std::unique_ptr<Runtime>> create();
  static Result<std::unique_ptr<Runtime>> create(unsigned worker_count);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context::executor_type executor() { return context_.get_executor(); }

  // Stops the workers and waits for them.
  void shut_down();

 private:
  Runtime() = default;

  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

}  // namespace corvane::app
