#include "app/runtime.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "logging/log.h"

namespace corvane::app {
namespace {

// A handler that throws must not take the worker, and with it the process, down.
void log_task_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    LOG_ERROR("tessary_lib", "A task on the runtime failed: {}", error.what());
  } catch (...) {
    LOG_ERROR("tessary_lib", "A task on the runtime failed with an unknown exception");
  }
}

}  // namespace

Runtime::Runtime(unsigned worker_count) : workers_(worker_count, "runtime-worker", log_task_failure) {}

Result<std::unique_ptr<Runtime>> Runtime::create() {
  return create(std::max(1U, std::thread::hardware_concurrency()));
}

Result<std::unique_ptr<Runtime>> Runtime::create(unsigned worker_count) {
  try {
    // The workers' reactors are built here, so that their failure is a start-up failure.
    return std::unique_ptr<Runtime>(new Runtime(worker_count));
  } catch (const std::exception& error) {
    return Error(error.what());
  }
}

}  // namespace corvane::app
