#include "base/context.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace watchdog {

namespace {

struct RequestStop {
  std::stop_source source;
  void operator()() { source.request_stop(); }
};

}  // namespace

// Keeps a child's own stop source linked to its parent's token for as long as
// any copy of the child lives.
struct Context::Cancellation {
  std::stop_source source;
  std::optional<std::stop_callback<RequestStop>> parent_link;
};

bool Context::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
  std::mutex mutex;
  std::condition_variable_any wakeup;
  std::unique_lock lock(mutex);
  wakeup.wait_until(lock, token_, deadline, [] { return false; });
  return Done();
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto cancellation = std::make_shared<Context::Cancellation>();
  cancellation->parent_link.emplace(parent.token_, RequestStop{cancellation->source});
  Context child = parent;
  child.token_ = cancellation->source.get_token();
  child.cancellation_ = cancellation;
  return {std::move(child), [source = cancellation->source]() mutable { source.request_stop(); }};
}

}  // namespace watchdog
