/*
 * Runs a function on a new POSIX thread with a chosen stack size and blocks until it ends. The
 * name and function travel in a ThreadStart on the caller's stack, which stays valid because the
 * caller waits in pthread_join. Each nonzero pthread status becomes an Error with its message and
 * code.
 */
#include <pthread.h>

#include <cstring>
#include <memory>

#include "platform/stack_thread.h"

namespace corvane::platform {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

Error os_error(int code) {
  return Error(fmt::format("{} (os error {})", std::strerror(code), code));
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                      std::function<void()> body) {
  pthread_attr_t attributes;
  if (const int code = pthread_attr_init(&attributes); code != 0) return os_error(code);
  const auto destroy = [](pthread_attr_t* owned) { pthread_attr_destroy(owned); };
  // Destroys the attributes on every later return path, including the early error returns, once
  // init has succeeded.
  std::unique_ptr<pthread_attr_t, decltype(destroy)> guard(&attributes, destroy);
  if (const int code = pthread_attr_setstacksize(&attributes, stack_bytes); code != 0) return os_error(code);

  ThreadStart start{name, std::move(body)};
  pthread_t thread;
  if (const int code = pthread_create(&thread, &attributes, &thread_main, &start); code != 0)
    return os_error(code);
  if (const int code = pthread_join(thread, nullptr); code != 0) return os_error(code);
  return {};
}

}  // namespace corvane::platform
