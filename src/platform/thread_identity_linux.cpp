/*
 * Gives each thread a name and a number, recognizing the main thread by its thread id equalling
 * the process id.
 */
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/thread_identity.h"

namespace corvane::platform {
namespace {

thread_local std::optional<std::string_view> thread_name;

bool is_main_thread() {
  return gettid() == getpid();
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  thread_name = name;
  // The kernel keeps at most 15 bytes.
  pthread_setname_np(pthread_self(), std::string(name.substr(0, 15)).c_str());
}

std::optional<std::string_view> current_thread_name() {
  if (thread_name) return thread_name;
  if (is_main_thread()) return "main";
  return std::nullopt;
}

std::uint64_t current_thread_number() {
  static std::atomic<std::uint64_t> next_number{2};
  // Drawn once, on the thread's first call, so numbers follow the order of first calls; counting
  // from 2 leaves 1 to the main thread.
  thread_local const std::uint64_t number = is_main_thread() ? 1 : next_number.fetch_add(1);
  return number;
}

}  // namespace corvane::platform
