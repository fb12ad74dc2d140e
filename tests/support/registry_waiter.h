#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/registry.h"

namespace corvane::testing {

// One wait for a change of a key, on a thread of its own. A wait that never
// ends is left behind with the key it holds, so the test that started it fails
// at its time limit instead of hanging.
class RegistryWaiter {
 public:
  explicit RegistryWaiter(std::shared_ptr<platform::RegistryKey> key) : state_(std::make_shared<State>()) {
    std::thread([key = std::move(key), state = state_] {
      {
        const std::lock_guard lock(state->mutex);
        state->thread_id = static_cast<pid_t>(::syscall(SYS_gettid));
      }
      state->started.notify_all();
      auto result = key->wait_for_change();
      const std::lock_guard lock(state->mutex);
      state->result = std::move(result);
      state->ended.notify_all();
    }).detach();
  }

  // True once the wait sleeps in the kernel: no change was pending when it
  // began. False when it ended first.
  bool sleeps() {
    const auto thread_id = waiting_thread();
    for (const auto give_up = std::chrono::steady_clock::now() + kLimit;
         std::chrono::steady_clock::now() < give_up;) {
      if (has_ended()) return false;
      if (sleeps_in_read(thread_id)) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

  // The wait's outcome, once it has ended within `limit`.
  std::optional<Result<void>> outcome_within(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    state_->ended.wait_for(lock, limit, [&] { return state_->result.has_value(); });
    return state_->result;
  }

  // Ended with success within a time no working wait comes near.
  bool reports_a_change() {
    const auto outcome = outcome_within(kLimit);
    return outcome && outcome->ok();
  }

  // The waiting thread's wake-ups so far.
  long wake_ups() const {
    std::ifstream file(fmt::format("/proc/self/task/{}/schedstat", state_->thread_id));
    long run_ns = 0, wait_ns = 0, slices = -1;
    file >> run_ns >> wait_ns >> slices;
    return slices;
  }

 private:
  static constexpr std::chrono::milliseconds kLimit{10'000};

  struct State {
    std::mutex mutex;
    std::condition_variable started;
    std::condition_variable ended;
    pid_t thread_id = 0;
    std::optional<Result<void>> result;
  };

  pid_t waiting_thread() {
    std::unique_lock lock(state_->mutex);
    state_->started.wait(lock, [&] { return state_->thread_id != 0; });
    return state_->thread_id;
  }

  bool has_ended() {
    const std::lock_guard lock(state_->mutex);
    return state_->result.has_value();
  }

  // Asleep in read(2), the only call in which a wait sleeps.
  static bool sleeps_in_read(pid_t thread_id) {
    const auto task = fmt::format("/proc/self/task/{}/", thread_id);
    std::ifstream stat(task + "stat");
    std::string line;
    std::getline(stat, line);
    const auto after_name = line.rfind(')');
    if (after_name == std::string::npos || line.substr(after_name + 2, 1) != "S") return false;
    std::ifstream syscall_file(task + "syscall");
    long number = -1;
    syscall_file >> number;
    return number == SYS_read;
  }

  std::shared_ptr<State> state_;
};

// A waiter that sleeps in its wait: waits that end at once, on changes left
// over from earlier steps, are let go first.
inline std::unique_ptr<RegistryWaiter> sleeping_waiter(const std::shared_ptr<platform::RegistryKey>& key) {
  for (int leftover = 0; leftover < 8; ++leftover) {
    auto waiter = std::make_unique<RegistryWaiter>(key);
    if (waiter->sleeps()) return waiter;
    if (!waiter->reports_a_change()) break;
  }
  ADD_FAILURE() << "the key's waits never sleep";
  return nullptr;
}

}  // namespace corvane::testing
