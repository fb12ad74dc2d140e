#include "app/runtime.h"

#include <algorithm>
#include <exception>

#include "logging/log.h"
#include "platform/thread_identity.h"

namespace corvane::app {
namespace {

// A handler that throws must not take the worker, and with it the process, down.
void run_until_stopped(asio::io_context& context) {
  for (;;) {
    try {
      context.run();
      return;
    } catch (const std::exception& error) {
      LOG_ERROR("tessary_lib", "A task on the runtime failed: {}", error.what());
    } catch (...) {
      LOG_ERROR("tessary_lib", "A task on the runtime failed with an unknown exception");
    }
  }
}

}  // namespace

Result<std::unique_ptr<Runtime>> Runtime::create() {
  return create(std::max(1U, std::thread::hardware_concurrency()));
}

Result<std::unique_ptr<Runtime>> Runtime::create(unsigned worker_count) {
  try {
    std::unique_ptr<Runtime> runtime(new Runtime());
    // Builds the I/O and timer reactor now, so that its failure is a start-up
    // failure and not the first timer's.
    asio::steady_timer reactor_probe(runtime->context_);
    runtime->work_.emplace(runtime->context_.get_executor());
    for (unsigned i = 0; i < worker_count; ++i) {
      runtime->workers_.emplace_back([context = &runtime->context_] {
        platform::set_current_thread_name("runtime-worker");
        run_until_stopped(*context);
      });
    }
    return runtime;
  } catch (const std::exception& error) {
    return Error(error.what());
  }
}

Runtime::~Runtime() {
  shut_down();
}

void Runtime::shut_down() {
  work_.reset();
  context_.stop();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
}

}  // namespace corvane::app
