/*
 * Runs build_context on its own thread with an 8 MiB stack. After run_on_thread_with_stack
 * returns, it reads back the context or the failure that the thread body left.
 */
#include "config/context_thread.h"

#include <exception>
#include <optional>

#include "platform/stack_thread.h"

namespace corvane::config {
namespace {

// The body of the context thread: builds the context, or records why it could not.
void context_thread_body(std::optional<AppContext>& context, std::optional<Error>& failure) {
  try {
    // Only throws derived from std::exception are caught here, and their message becomes the
    // cause.
    context.emplace(build_context());
  } catch (const std::exception& error) {
    failure.emplace(
        Error("the generated application context failed during its creation").caused_by(Error(error.what())));
  }
}

}  // namespace

Result<AppContext> build_context_on_thread() {
  std::optional<AppContext> context;
  std::optional<Error> failure;
  auto started = platform::run_on_thread_with_stack(kContextThreadStack, "context-create",
                                                    [&] { context_thread_body(context, failure); });
  // A thread that could not start is reported with the platform's error as the cause.
  if (!started) return Error("unable to create thread with 8MiB stack").caused_by(std::move(started).error());
  if (failure) return std::move(*failure);
  return std::move(*context);
}

}  // namespace corvane::config
