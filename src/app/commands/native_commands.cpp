/*
 * Serves the page's commands by name from a fixed table. Synchronous bodies run on the caller's
 * thread and answer through the responder before handle_invoke returns. Asynchronous bodies become
 * run_async tasks on the context's executor and answer when they finish. On both paths an argument
 * error becomes a rejection built by refused_arguments_text, and a body's JSON result resolves the
 * call.
 */
#include "app/commands/native_commands.h"

#include <asio/co_spawn.hpp>
#include <exception>
#include <string>
#include <string_view>
#include <variant>

#include "app/commands/agent_queries.h"
#include "connection/records/health_status.h"
#include "connection/records/notification_json.h"
#include "connection/transport/pipe_connector.h"
#include "helpers/reminder_window.h"
#include "helpers/theme.h"
#include "host/command_args.h"
#include "logging/task_failure.h"

namespace corvane::app {
namespace {

constexpr std::string_view kTarget = "tessary_lib";

using nlohmann::json;
// A command's answer: its JSON result, or the error text for the page.
using Answer = Result<json>;
using SyncCommand = json (*)(const CommandContext&, const json& args);
using AsyncCommand = asio::awaitable<Answer> (*)(CommandContext, json args);

json resize_window(const CommandContext& context, const json& args) {
  const double width = host::read_arg<double>(args, "width");
  const double height = host::read_arg<double>(args, "height");
  context.sizing->resize_window(width, height);
  // Null JSON is the page's answer for commands with no result.
  return nullptr;
}

json display_reminder(const CommandContext& context, const json&) {
  helpers::show_reminder_window(*context.desktop);
  return nullptr;
}

json check_is_dark_themed(const CommandContext& context, const json&) {
  return helpers::check_is_dark_themed(*context.registry, *context.dwm);
}

asio::awaitable<Answer> get_demo_mode(CommandContext context, json) {
  co_return json(transport::demo_mode_enabled(*context.environment));
}

asio::awaitable<Answer> get_latest_health(CommandContext context, json) {
  // The record is serialized as ordered_json and then converted into the json the answer carries.
  co_return json(nlohmann::ordered_json(co_await latest_health(*context.agent)));
}

asio::awaitable<Answer> get_latest_notifications(CommandContext context, json) {
  co_return json(nlohmann::ordered_json(co_await latest_notifications(*context.agent)));
}

asio::awaitable<Answer> dismiss_notification(CommandContext context, json args) {
  auto notification_id = host::read_arg<std::string>(args, "notificationId");
  auto accepted = co_await accept_notification(*context.connections, std::move(notification_id));
  // The accept failure passes on as is; answer() sends its text as the rejection.
  if (!accepted) co_return std::move(accepted).error();
  co_return json(std::move(*accepted));
}

struct Command {
  std::string_view name;
  std::variant<SyncCommand, AsyncCommand> body;
};

// Searched in order by handle_invoke; with a duplicate name the first entry wins.
constexpr Command kCommands[] = {
    {"resize_window", resize_window},
    {"display_reminder", display_reminder},
    {"check_is_dark_themed", check_is_dark_themed},
    {"get_demo_mode", get_demo_mode},
    {"get_latest_health", get_latest_health},
    {"get_latest_notifications", get_latest_notifications},
    {"dismiss_notification", dismiss_notification},
};

void answer(const host::Responder& responder, Answer answer) {
  if (answer)
    responder.resolve(std::move(*answer));
  else
    responder.reject(answer.error().text());
}

// Takes its arguments by value, so body, context and call live in the coroutine frame after
// handle_invoke has returned.
asio::awaitable<void> run_async(AsyncCommand body, CommandContext context, host::Invocation call) {
  try {
    answer(call.responder, co_await body(std::move(context), std::move(call.args)));
  } catch (const host::ArgumentError& error) {
    call.responder.reject(host::refused_arguments_text(call.name, error));
  } catch (const std::exception& error) {
    // The page still gets its answer; the spawn's handler logs the failure.
    call.responder.reject(error.what());
    throw;
  } catch (...) {
    // Exceptions outside std::exception get a fixed text, then go on to the spawn's handler.
    call.responder.reject("the command failed");
    throw;
  }
}

// Only argument errors become rejections here; any other exception leaves the call unanswered and
// propagates out of handle_invoke.
void run_sync(SyncCommand body, const CommandContext& context, host::Invocation& call) {
  try {
    call.responder.resolve(body(context, call.args));
  } catch (const host::ArgumentError& error) {
    call.responder.reject(host::refused_arguments_text(call.name, error));
  }
}

}  // namespace

bool handle_invoke(const CommandContext& context, host::Invocation& invocation) {
  for (const auto& command : kCommands) {
    if (command.name != invocation.name) continue;
    if (const auto* sync = std::get_if<SyncCommand>(&command.body)) {
      run_sync(*sync, context, invocation);
    } else {
      // The context and invocation are copied into the task, and the shared pointers in the copied
      // context hold desktop, sizing, registry and dwm for as long as the task runs.
      asio::co_spawn(context.executor, run_async(std::get<AsyncCommand>(command.body), context, invocation),
                     logging::LogTaskFailure(kTarget, invocation.name));
    }
    // True once the command has run or been spawned, before an asynchronous one has answered.
    return true;
  }
  // Unknown names leave the responder untouched.
  return false;
}

}  // namespace corvane::app
