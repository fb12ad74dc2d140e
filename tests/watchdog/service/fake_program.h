#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "service/service.h"

namespace watchdog::testing {

// A program that records its calls and fails where told to.
class FakeProgram : public service::Interface {
 public:
  std::string startError;  // non-empty: Start fails with it
  std::string stopError;   // non-empty: Stop fails with it

  MaybeError Start(service::Service&) override { return record("Start", startError); }
  MaybeError Stop(service::Service&) override { return record("Stop", stopError); }

  std::vector<std::string> Calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 protected:
  MaybeError record(const std::string& call, const std::string& error) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (error.empty()) return std::nullopt;
    return Error(error);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// One that takes Shutdown separately.
class FakeShutdowner final : public service::Shutdowner {
 public:
  MaybeError Start(service::Service& s) override { return program.Start(s); }
  MaybeError Stop(service::Service& s) override { return program.Stop(s); }
  MaybeError Shutdown(service::Service&) override {
    shutdowns++;
    return std::nullopt;
  }

  FakeProgram program;
  int shutdowns = 0;
};

}  // namespace watchdog::testing
