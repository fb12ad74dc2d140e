#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "host/invocation.h"

namespace corvane::host::testing {

// Drives the test page: it asks for its next step (`next_step`), runs the
// script it gets and reports the outcome (`report`). Steps come from a test
// thread; the page's calls arrive on the event loop's thread.
class PageDriver {
 public:
  // Serves next_step and report; false for other names.
  bool handle(Invocation& call);

  // Runs `script` in the page and answers {"value": ...} or {"error": "..."};
  // nothing when the page does not answer in time.
  std::optional<nlohmann::json> run(const std::string& script,
                                    std::chrono::seconds timeout = std::chrono::seconds(20));

  // Hands `script` to the page without waiting for its outcome, for a script
  // that leaves the page; false when the page does not ask in time.
  bool start(const std::string& script, std::chrono::seconds timeout = std::chrono::seconds(20));

  // Tells the page that there are no more steps.
  void finish();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Responder> waiting_page_;
  std::deque<nlohmann::json> reports_;
};

}  // namespace corvane::host::testing
