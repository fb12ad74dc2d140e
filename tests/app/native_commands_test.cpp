// The page's seven commands through handle_invoke, with the helpers' fake
// desktop, a registry store on a temporary folder and the grpc++ test agent.
#include "app/commands/native_commands.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/test_agent.h"
#include "agent/test_runtime.h"
#include "connection/transport/pipe_connector.h"
#include "helpers/fakes.h"
#include "support/log_capture.h"
#include "support/registry_tree.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::Hive;
using testing::FakeDesktop;

// What the page got: the value, or the error text.
struct Answer {
  // ok says whether the responder got a value; on failure, value holds the error text as a JSON
  // string.
  bool ok = false;
  json value;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// googletest uses this to print an Answer in failure messages, as value or error followed by the
// JSON.
void PrintTo(const Answer& answer, std::ostream* out) {
  *out << (answer.ok ? "value " : "error ") << answer.value.dump();
}

Answer value(json value) {
  return {true, std::move(value)};
}
Answer error(std::string text) {
  return {false, std::move(text)};
}

// Variables the test sets and unsets between calls, read from any thread.
class Environment final : public platform::Environment {
 public:
  // An empty optional removes the variable, which the unset case of the demo-mode test needs.
  void set(const std::string& name, std::optional<std::string> value) {
    const std::lock_guard lock(mutex_);
    if (value)
      variables_[name] = *value;
    else
      variables_.erase(name);
  }
  // Every later read throws this text, as a broken platform layer would.
  void fail_with(std::string text) {
    const std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  // A failure set by fail_with wins over the stored variables, so once it is set, every variable
  // read throws, TESSARY_PIPE included.
  std::optional<std::string> get(std::string_view name) const override {
    const std::lock_guard lock(mutex_);
    if (failure_) throw std::runtime_error(*failure_);
    const auto found = variables_.find(std::string(name));
    if (found == variables_.end()) return std::nullopt;
    return found->second;
  }

 private:
  // Mutable so the const get can lock; reads come from the pool's threads while the test thread
  // changes values.
  mutable std::mutex mutex_;
  std::map<std::string, std::string> variables_;
  std::optional<std::string> failure_;
};

// An invocation whose answer the test can wait for.
struct Call {
  host::Invocation invocation;
  // A shared_future, so answer can be asked more than once and from copies of the Call.
  std::shared_future<Answer> answered;

  std::optional<Answer> answer(std::chrono::milliseconds timeout = 10s) const {
    // A timeout gives nullopt, which is also how the tests check that no answer came.
    if (answered.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return answered.get();
  }
};

Call call(std::string name, json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  std::shared_future<Answer> answered = promise->get_future().share();
  // The responder fulfils the promise with whatever the handler sends; the shared_ptr keeps the
  // promise alive as long as the responder is.
  host::Responder responder([promise](bool ok, json value) { promise->set_value({ok, std::move(value)}); });
  return {host::Invocation{std::move(name), std::move(args), "main", std::move(responder)},
          std::move(answered)};
}

Notification notification(std::string id) {
  // Only id, title, status and deadline_at are set; the other fields stay empty and reach the page
  // as null.
  Notification record;
  record.id = std::move(id);
  record.title = NotificationTitle::RestartRequired;
  record.status = NotificationStatus::Pending;
  record.deadline_at = 1'800'000'000;
  return record;
}

class NativeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test agent listens on a socket in folder_, and TESSARY_PIPE points the pipe connector at
    // it; a scale of 1.0 keeps physical sizes equal to logical ones.
    ASSERT_TRUE(agent_.start());
    environment_.set("TESSARY_PIPE", agent_.socket_path());
    desktop_->main->scale = 1.0;
  }

  CommandContext context(asio::any_io_executor executor) {
    // A new context per call, but each shares the same desktop, registry, agent state and
    // connection manager, so state carries from call to call.
    return CommandContext{
        .desktop = desktop_,
        .sizing = std::make_shared<helpers::WindowSizing>(desktop_, registry_.registry(),
                                                          std::make_shared<testing::FakeDisplay>(96)),
        .registry = registry_.registry(),
        .dwm = std::make_shared<testing::FakeDwm>(Error("no colorization colour")),
        .environment = &environment_,
        .agent = &state_,
        .connections = connections_.get(),
        .executor = std::move(executor),
    };
  }

  // Hands the call to the dispatcher; `handled` says whether it took it.
  Answer invoke(std::string name, json args = json::object()) {
    // handle_invoke must claim the name; the answer comes from the command's task and is waited
    // for up to 10 s.
    auto pending = call(std::move(name), std::move(args));
    EXPECT_TRUE(handle_invoke(context(pool_.executor()), pending.invocation));
    auto answer = pending.answer();
    EXPECT_TRUE(answer.has_value()) << "no answer for " << pending.invocation.name;
    return answer.value_or(error("no answer"));
  }

  agent::NotificationList stored_list() {
    // Copies the list under its lock by running a coroutine on the pool and waiting for it.
    return pool_.run([](agent::AgentState& state) -> asio::awaitable<agent::NotificationList> {
      co_return *co_await state.notification_list.lock();
    }(state_));
  }

  void store_list(agent::NotificationList list) {
    // Replaces the list under the same lock; the task returns a bool because start sets its
    // promise from the awaited value, which a void task cannot give.
    pool_.run([](agent::AgentState& state, agent::NotificationList replacement) -> asio::awaitable<bool> {
      *co_await state.notification_list.lock() = std::move(replacement);
      co_return true;
    }(state_, std::move(list)));
  }

  // Declared before agent_, which takes its socket path from it; members are built in declaration
  // order.
  testing::TempFolder folder_;
  testing::TestAgent agent_{folder_.file("tessary.sock")};
  testing::RegistryTree registry_;
  std::shared_ptr<FakeDesktop> desktop_ =
      std::make_shared<FakeDesktop>(FakeDesktop::with_monitor({0, 0, 1920, 1080, 1.0, {}}, 1048.0));
  Environment environment_;
  agent::AgentState state_;
  // Stands for the host's worker pool.
  testing::TestRuntime pool_{4};
  // These come before connections_, whose connector reads them. Members are destroyed in reverse
  // order, so pool_ is joined before state_, environment_ and desktop_ go.
  std::atomic<int> connector_runs_ = 0;
  std::atomic<bool> connector_fails_ = false;
  std::unique_ptr<conn::ConnectionManager> connections_ = new_connections();

  // A manager with no client cached, over the pipe connector, counting the connector's runs.
  std::unique_ptr<conn::ConnectionManager> new_connections() {
    return std::make_unique<conn::ConnectionManager>(
        [this](asio::any_io_executor executor) -> grpc::Connector {
          auto pipe = transport::pipe_connector(executor, environment_);
          return [this, pipe]() -> asio::awaitable<Result<std::unique_ptr<grpc::ByteStream>>> {
            ++connector_runs_;
            // A simulated failure returns before the pipe is tried, so the agent sees nothing.
            if (connector_fails_) co_return Error("simulated failure to connect");
            co_return co_await pipe();
          };
        });
  }
};

// Names differing by case, spacing, a suffix, a dash or a newline are refused, and a refusal
// leaves the responder unused.
TEST_F(NativeCommandsTest, OnlyTheExactNamesAreCommands) {
  const std::string others[] = {"Get_demo_mode",
                                "get_demo_mode ",
                                " get_demo_mode",
                                "get_demo_modes",
                                "GET_LATEST_HEALTH",
                                "resize-window",
                                "",
                                "plugin:window|show",
                                "dismiss_notification\n"};
  for (const auto& name : others) {
    SCOPED_TRACE(name);
    auto pending = call(name, json::object());
    EXPECT_FALSE(handle_invoke(context(pool_.executor()), pending.invocation));
    // Nothing answers within 50 ms, since a refused invocation is left to the host.
    EXPECT_EQ(pending.answer(50ms), std::nullopt) << "the host answers an unknown name itself";
  }
}

// Arguments are read by key and JSON type: fractional sizes are rounded (340.4 to 340, 211.6 to
// 212), unknown keys such as app are ignored, and an array has no keys, so width is reported
// missing first.
TEST_F(NativeCommandsTest, ArgumentsAreReadByKeyAndType) {
  struct Case {
    std::string command;
    json args;
    Answer answer;
    std::vector<std::string> window_calls;
  };
  const Case cases[] = {
      {"resize_window",
       {{"width", 340}, {"height", 212}},
       value(nullptr),
       {"size 340x212", "zoom 1", "position 1570,826"}},
      {"resize_window",
       {{"width", 340.4}, {"height", 211.6}},
       value(nullptr),
       {"size 340x212", "zoom 1", "position 1570,826"}},
      {"resize_window",
       {{"app", "not a handle"}, {"width", 340}, {"height", 212}, {"extra", true}},
       value(nullptr),
       {"size 340x212", "zoom 1", "position 1570,826"}},
      {"resize_window",
       {{"width", "340"}, {"height", 212}},
       error("invalid arguments for command resize_window: invalid type for field width: expected a number, "
             "found string"),
       {}},
      {"resize_window",
       {{"width", 340}, {"height", nullptr}},
       error("invalid arguments for command resize_window: invalid type for field height: expected a number, "
             "found null"),
       {}},
      {"resize_window",
       {{"width", true}, {"height", 212}},
       error("invalid arguments for command resize_window: invalid type for field width: expected a number, "
             "found boolean"),
       {}},
      {"resize_window",
       {{"width", 340}},
       error("invalid arguments for command resize_window: missing field height"),
       {}},
      {"resize_window",
       json::array({340, 212}),
       error("invalid arguments for command resize_window: missing field width"),
       {}},
      {"display_reminder", {{"app", 7}}, value(nullptr), {"position 1570,626", "show", "focus"}},
      {"check_is_dark_themed", json::object(), value(true), {}},
      {"get_demo_mode", {{"app", 1}}, value(false), {}},
      {"dismiss_notification",
       json::object(),
       error("invalid arguments for command dismiss_notification: missing field notificationId"),
       {}},
      {"dismiss_notification",
       {{"notificationId", 42}},
       error("invalid arguments for command dismiss_notification: invalid type for field notificationId: "
             "expected a string, found number"),
       {}},
      {"dismiss_notification",
       {{"notificationId", nullptr}},
       error("invalid arguments for command dismiss_notification: invalid type for field notificationId: "
             "expected a string, found null"),
       {}},
      {"dismiss_notification", {{"appHandle", "page's own"}, {"notificationId", "abc"}}, value("abc"), {}},
  };
  // A light-theme value of 0 makes check_is_dark_themed answer true.
  registry_.write(Hive::current_user, R"(Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)",
                  "SystemUsesLightTheme", "dword:0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    // Only the window calls this case made are compared, from the count recorded before it on.
    const auto before = desktop_->main->calls().size();
    EXPECT_EQ(invoke(c.command, c.args), c.answer);
    const auto calls = desktop_->main->calls();
    EXPECT_EQ(std::vector(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), c.window_calls);
  }
  // Only the well-formed dismissal reached the agent; rejected arguments never got that far.
  EXPECT_EQ(agent_.accepted_ids(), std::vector<std::string>{"abc"});
}

// The asynchronous commands run on the given executor, never inline: the
// dispatcher has returned before any of them has read its arguments.
TEST_F(NativeCommandsTest, AsynchronousCommandsAnswerFromTheirTask) {
  // An io_context that is not run yet, so no task can answer until run is called below.
  asio::io_context executor;
  std::vector<Call> calls;
  calls.push_back(call("get_demo_mode", json::object()));
  calls.push_back(call("get_latest_health", json::object()));
  calls.push_back(call("get_latest_notifications", json::object()));
  calls.push_back(call("dismiss_notification", {{"notificationId", 1}}));
  for (auto& pending : calls)
    EXPECT_TRUE(handle_invoke(context(executor.get_executor()), pending.invocation));
  // No answer yet, not even for the dismissal with a numeric id, so the arguments are read inside
  // each task.
  for (auto& pending : calls) EXPECT_EQ(pending.answer(0ms), std::nullopt) << pending.invocation.name;

  // run returns once every queued task has finished.
  executor.run();
  EXPECT_EQ(calls[0].answer(), value(false));
  EXPECT_EQ(calls[1].answer(), value({{"healthy", false}, {"version", "Unknown"}, {"error", nullptr}}));
  EXPECT_EQ(calls[2].answer(), value(json::array()));
  EXPECT_EQ(calls[3].answer(), error("invalid arguments for command dismiss_notification: invalid type for "
                                     "field notificationId: expected a string, found number"));
}

// A body that throws still settles the page's promise, with the failure's text,
// and the failure is logged.
TEST_F(NativeCommandsTest, AsynchronousCommandThatThrowsAnswersWithItsText) {
  struct Case {
    std::string name;
    std::string command;
    json args;
  };
  const Case cases[] = {
      {"the environment cannot be read", "get_demo_mode", json::object()},
      {"the connector throws while connecting", "dismiss_notification", {{"notificationId", "abc"}}},
  };
  const testing::LogCapture log;
  // Every environment read now throws: get_demo_mode hits it when it reads its variable,
  // dismiss_notification when the pipe connector reads environment_.
  environment_.fail_with("the environment is unreadable");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The page gets the exception's text as the error, and the log line names the command.
    EXPECT_EQ(invoke(c.command, c.args), error("the environment is unreadable"));
    EXPECT_TRUE(log.wait_for(
        testing::error("tessary_lib", "Task " + c.command + " failed: the environment is unreadable")));
  }
  // The failing connect never reached the agent.
  EXPECT_TRUE(agent_.accepted_ids().empty());
}

TEST_F(NativeCommandsTest, DemoModeOnlyForExactlyTrue) {
  struct Case {
    std::optional<std::string> variable;
    bool demo;
  };
  // Only the exact lower-case true enables demo mode; unset, other casing, 1, a trailing space and
  // empty all give false.
  const Case cases[] = {{std::nullopt, false}, {"TRUE", false}, {"1", false},
                        {"true ", false},      {"", false},     {"true", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    environment_.set("VL_DEMO_MODE_ENABLED", c.variable);
    EXPECT_EQ(invoke("get_demo_mode"), value(c.demo));
  }
}

TEST_F(NativeCommandsTest, LatestNotificationsAreTheStoredListInOrder) {
  const testing::LogCapture log;
  // An empty stored list answers an empty array.
  EXPECT_EQ(invoke("get_latest_notifications"), value(json::array()));

  // Stored out of id order; the answer keeps c, a, b as stored.
  store_list({notification("c"), notification("a"), notification("b")});
  const auto answer = invoke("get_latest_notifications");
  ASSERT_TRUE(answer.ok);
  ASSERT_EQ(answer.value.size(), 3U);
  EXPECT_EQ(answer.value[0], (json{{"id", "c"},
                                   {"title", "RestartRequired"},
                                   {"status", "Pending"},
                                   {"created_at", nullptr},
                                   {"deadline_at", 1'800'000'000},
                                   {"last_reminded_at", nullptr},
                                   {"custom_message", nullptr},
                                   {"branding_text", nullptr}}));
  EXPECT_EQ(answer.value[1]["id"], "a");
  EXPECT_EQ(answer.value[2]["id"], "b");
  // Each call logs its count once, at debug level.
  EXPECT_EQ(log.lines("tessary_lib::connection::agent"),
            (std::vector{testing::debug("tessary_lib::connection::agent", "Got 0 initial notifications"),
                         testing::debug("tessary_lib::connection::agent", "Got 3 initial notifications")}));
}

TEST_F(NativeCommandsTest, DismissalAnswersTheIdOrTheErrorTextAndKeepsTheList) {
  struct Case {
    std::string name;
    std::string id;
    std::optional<testing::Reply> reply;  // the agent's answer to AcceptNotification
    bool pipe_missing;
    Answer answer;
  };
  const Case cases[] = {
      {"accepted", "abc", std::nullopt, false, value("abc")},
      {"an empty id still goes to the agent", "", std::nullopt, false, value("")},
      {"the agent refuses", "abc",
       testing::Reply{.body = std::nullopt,
                      .status = ::grpc::Status(::grpc::StatusCode::NOT_FOUND, "no such notification")},
       false, error("status: NotFound, message: \"no such notification\", details: [], metadata: {}")},
      {"no agent", "abc", std::nullopt, true, error("transport error")},
  };
  // Dismissal must leave these two as they are: the stored list is compared after every case.
  const agent::NotificationList stored{notification("abc"), notification("other")};
  store_list(stored);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a given reply, the agent answers with an empty successful body and accepts.
    agent_.set_accept_reply(c.reply.value_or(testing::Reply{.body = std::string()}));
    environment_.set("TESSARY_PIPE", c.pipe_missing ? folder_.file("missing.sock") : agent_.socket_path());
    // A new manager per case, so no client cached for an earlier TESSARY_PIPE carries over.
    connections_ = new_connections();
    const auto accepted_before = agent_.accepted_ids().size();

    const auto answer = invoke("dismiss_notification", {{"notificationId", c.id}});
    // A refusal comes back as the status's text, a missing socket as transport error.
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(stored_list(), stored);
    if (c.answer.ok) {
      EXPECT_EQ(agent_.accepted_ids().back(), c.id);
    } else if (c.pipe_missing) {
      // With no socket, the agent saw no new acceptance.
      EXPECT_EQ(agent_.accepted_ids().size(), accepted_before);
    }
  }
}

TEST_F(NativeCommandsTest, ConcurrentDismissalsShareOneSuccessfulConnect) {
  struct Case {
    std::string name;
    bool connect_fails;
    int connects;
  };
  const Case cases[] = {
      {"the first connect succeeds: the second dismissal uses its client", false, 1},
      {"the first connect fails: the second dismissal tries again", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh manager and a zeroed counter per case, so the counts below belong to this case
    // alone.
    connections_ = new_connections();
    connector_runs_ = 0;
    connector_fails_ = c.connect_fails;
    auto first = call("dismiss_notification", {{"notificationId", "first"}});
    auto second = call("dismiss_notification", {{"notificationId", "second"}});
    ASSERT_TRUE(handle_invoke(context(pool_.executor()), first.invocation));
    // Both dismissals are dispatched before either answer is awaited, so they run side by side on
    // the pool.
    ASSERT_TRUE(handle_invoke(context(pool_.executor()), second.invocation));
    const auto first_answer = first.answer();
    const auto second_answer = second.answer();
    ASSERT_TRUE(first_answer && second_answer);
    // One successful connect serves both; a failed one is not kept, so the second dismissal runs
    // the connector again and both fail.
    EXPECT_EQ(connector_runs_, c.connects);
    EXPECT_EQ(first_answer->ok, !c.connect_fails);
    EXPECT_EQ(second_answer->ok, !c.connect_fails);
  }
}

}  // namespace
}  // namespace corvane::app
