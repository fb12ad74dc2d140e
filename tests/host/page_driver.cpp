/*
 * Serves the test page's next_step and report calls from the event loop, while a test thread hands
 * scripts over through start and run. One mutex guards the waiting responder and the report queue,
 * and changed_ wakes whichever side waits.
 */
#include "host/page_driver.h"

namespace corvane::host::testing {

bool PageDriver::handle(Invocation& call) {
  std::lock_guard lock(mutex_);
  if (call.name == "next_step") {
    // The responder stays unanswered until start hands it a script.
    waiting_page_ = call.responder;
  } else if (call.name == "report") {
    reports_.push_back(call.args);
    call.responder.resolve(nullptr);
  } else {
    return false;
  }
  changed_.notify_all();
  return true;
}

bool PageDriver::start(const std::string& script, std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return waiting_page_.has_value(); })) return false;
  auto page = std::move(*waiting_page_);
  waiting_page_.reset();
  // Reports left from an earlier step are dropped, so run returns this script's outcome.
  reports_.clear();
  lock.unlock();
  page.resolve(script);  // answered from this thread, not the event loop's
  return true;
}

std::optional<nlohmann::json> PageDriver::run(const std::string& script, std::chrono::seconds timeout) {
  if (!start(script, timeout)) return std::nullopt;
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return !reports_.empty(); })) return std::nullopt;
  auto report = std::move(reports_.front());
  reports_.pop_front();
  return report;
}

void PageDriver::finish() {
  std::lock_guard lock(mutex_);
  if (waiting_page_) waiting_page_->resolve(nullptr);
  waiting_page_.reset();
}

}  // namespace corvane::host::testing
