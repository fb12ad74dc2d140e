/*
 * Checks through captured log text how spans reach records. EnteredSpan objects nest on the
 * current thread while they live, and spans travel with coroutines through span_executor across
 * asio threads. in_span covers one awaited step, and without_spans drops them for posted work.
 * Each test runs real io_context threads and searches the captured records, which SetUp clears,
 * for "in" lines. The last test checks that install refuses a second logger.
 */
#include "logging/span.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <stdexcept>
#include <thread>

#include "logging/logger.h"
#include "logging/span_executor.h"
#include "support/log_capture.h"

namespace corvane::logging {
namespace {

constexpr std::string_view kGrpc = "tessary_lib::connection::grpc";
constexpr std::string_view kInKeepAlive = "    in tessary_lib::connection::grpc::keep_grpc_alive\n";
const std::string kInConnectInKeepAlive =
    "    in tessary_lib::connection::conn::ConnectionManager->connection()\n" + std::string(kInKeepAlive);

class SpanTest : public ::testing::Test {
 protected:
  void SetUp() override { capture().clear(); }

  // A process-wide singleton, so records left by earlier tests must be cleared before each test.
  static testing::LogCapture& capture() { return testing::LogCapture::instance(); }

  // The one record whose message is `message`.
  static std::string record_of(std::string_view message) {
    // If several records match, the last one wins; an empty result fails the test.
    std::string found;
    for (const auto& record : capture().records())
      if (record.find(fmt::format(": {}\n", message)) != std::string::npos) found = record;
    EXPECT_FALSE(found.empty()) << "no record " << message;
    return found;
  }
};

// A context with a thread of its own that runs it.
struct ThreadContext {
  asio::io_context context;
  // The guard keeps run() from returning while the queue is momentarily empty.
  asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
  std::jthread thread{[this] { context.run(); }};
  // Members are destroyed in reverse order after this body. Resetting the guard lets run() return
  // once its work is done, so the jthread joins before the context is destroyed.
  ~ThreadContext() { work.reset(); }
};

std::string thread_line(const std::string& record) {
  const auto at = record.find("    at ");
  // The text from " on " onward in the "at" line, that is, the thread name and id, compares which
  // thread logged.
  return record.substr(record.find(" on ", at));
}

TEST_F(SpanTest, EnteredSpansNestInnermostFirstAndEndWithTheirScope) {
  {
    EnteredSpan outer(Level::info, kGrpc, "keep_grpc_alive");
    {
      EnteredSpan inner(Level::info, "tessary_lib::connection::conn", "ConnectionManager->connection()");
      LOG_INFO(kGrpc, "inside both");
    }
    LOG_INFO(kGrpc, "inside one");
  }
  LOG_INFO(kGrpc, "outside");

  EXPECT_NE(record_of("inside both").find(kInConnectInKeepAlive), std::string::npos);
  const auto one = record_of("inside one");
  EXPECT_NE(one.find(kInKeepAlive), std::string::npos);
  EXPECT_EQ(one.find("ConnectionManager"), std::string::npos);
  const auto outside = record_of("outside");
  EXPECT_EQ(outside.find("    in "), std::string::npos);
  // Repository-relative source path, and the main thread by name.
  EXPECT_NE(outside.find("\n    at tests/logging/span_test.cpp:"), std::string::npos) << outside;
  // The main thread is expected as "main ThreadId(1)".
  EXPECT_TRUE(outside.ends_with(" on main ThreadId(1)\n\n")) << outside;
}

// The coroutine runs on the first thread, hops to the second and comes back:
// every record it makes is inside its span; other work on its threads is not.
TEST_F(SpanTest, SpanFollowsACoroutineAcrossThreads) {
  ThreadContext first;
  ThreadContext second;
  auto task = [&]() -> asio::awaitable<void> {
    LOG_INFO(kGrpc, "on the first thread");
    // Resuming through a span_executor on the second context that carries current_spans() moves
    // the coroutine there with its spans intact.
    co_await asio::post(asio::bind_executor(span_executor(second.context.get_executor(), current_spans()),
                                            asio::use_awaitable));
    LOG_INFO(kGrpc, "on the second thread");
    // Posted to the plain context, not the span executor, so this handler must log without the
    // coroutine's span.
    asio::post(first.context, [] { LOG_INFO(kGrpc, "other work"); });
    // The coroutine's own executor is the span executor on the first context, so the timer resumes
    // it back on the first thread.
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
    co_await timer.async_wait(asio::use_awaitable);
    LOG_INFO(kGrpc, "back on the first thread");
  };
  auto done = asio::co_spawn(
      span_executor(first.context.get_executor(), make_span(Level::info, kGrpc, "keep_grpc_alive")), task(),
      asio::use_future);
  // Blocks until the coroutine ends and rethrows anything it threw.
  done.get();

  const auto before = record_of("on the first thread");
  const auto hopped = record_of("on the second thread");
  const auto back = record_of("back on the first thread");
  for (const auto* record : {&before, &hopped, &back})
    EXPECT_NE(record->find(kInKeepAlive), std::string::npos);
  EXPECT_NE(thread_line(before), thread_line(hopped));
  EXPECT_EQ(thread_line(before), thread_line(back));
  EXPECT_EQ(record_of("other work").find("    in "), std::string::npos);
}

TEST_F(SpanTest, InSpanWrapsOneAwaitedStep) {
  ThreadContext pool;
  auto connect = []() -> asio::awaitable<int> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
    co_await timer.async_wait(asio::use_awaitable);
    LOG_INFO(kGrpc, "connecting");
    co_return 7;
  };
  auto loop = [&]() -> asio::awaitable<int> {
    // The connection span sits on top of keep_grpc_alive only while connect() runs, including
    // after its timer resumes it.
    const int got = co_await in_span(
        make_span(Level::info, "tessary_lib::connection::conn", "ConnectionManager->connection()"),
        connect());
    LOG_INFO(kGrpc, "connected");
    co_return got;
  };
  auto done = asio::co_spawn(
      span_executor(pool.context.get_executor(), make_span(Level::info, kGrpc, "keep_grpc_alive")), loop(),
      asio::use_future);
  EXPECT_EQ(done.get(), 7);

  EXPECT_NE(record_of("connecting").find(kInConnectInKeepAlive), std::string::npos);
  const auto after = record_of("connected");
  EXPECT_NE(after.find(kInKeepAlive), std::string::npos);
  EXPECT_EQ(after.find("ConnectionManager"), std::string::npos);
}

// A caller outside any span, as a stream task is, gets back to its own spans
// however the step inside the span ends.
TEST_F(SpanTest, InSpanEndsWhereItsStepEndsForACallerOutsideSpans) {
  struct Case {
    std::string_view name;
    bool suspends;
    bool throws;
  };
  // The four cases cover every mix of suspending or not and throwing or not, since each path
  // leaves in_span differently.
  const Case cases[] = {
      {"the step waits on a timer first", true, false},
      {"the step ends at once", false, false},
      {"the step waits, then fails", true, true},
      {"the step fails at once", false, true},
  };
  ThreadContext pool;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture().clear();
    auto step = [](Case how) -> asio::awaitable<int> {
      if (how.suspends) {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
        co_await timer.async_wait(asio::use_awaitable);
      }
      LOG_INFO(kGrpc, "connecting");
      if (how.throws) throw std::runtime_error("connect failed");
      co_return 7;
    };
    auto caller = [&](Case how) -> asio::awaitable<void> {
      try {
        co_await in_span(
            make_span(Level::info, "tessary_lib::connection::conn", "ConnectionManager->connection()"),
            step(how));
        LOG_INFO(kGrpc, "after the step");
      } catch (const std::runtime_error&) {
        LOG_INFO(kGrpc, "after the step");
      }
    };
    // Spawned on the bare context, so the caller starts with no spans and must end with none.
    asio::co_spawn(pool.context, caller(c), asio::use_future).get();

    EXPECT_NE(record_of("connecting")
                  .find("    in tessary_lib::connection::conn::ConnectionManager->connection()\n"),
              std::string::npos);
    // Whether the step returned or threw, the record after it must have no "in" line.
    EXPECT_EQ(record_of("after the step").find("    in "), std::string::npos) << record_of("after the step");
  }
}

TEST_F(SpanTest, WorkStartedOnTheBareExecutorLogsOutsideTheSpans) {
  ThreadContext pool;
  auto start_driver = [&]() -> asio::awaitable<void> {
    // The coroutine's executor with its spans removed, so work posted to it runs outside both
    // spans.
    const auto bare = without_spans(co_await asio::this_coro::executor);
    asio::post(bare, [] { LOG_INFO(kGrpc, "driver runs"); });
    LOG_INFO(kGrpc, "driver started");
  };
  auto loop = [&]() -> asio::awaitable<void> {
    co_await in_span(
        make_span(Level::info, "tessary_lib::connection::conn", "ConnectionManager->connection()"),
        start_driver());
  };
  asio::co_spawn(span_executor(pool.context.get_executor(), make_span(Level::info, kGrpc, "keep_grpc_alive")),
                 loop(), asio::use_future)
      .get();
  std::promise<void> drained;
  // The context has one thread, so once this later handler runs, the "driver runs" handler queued
  // before it has run too.
  asio::post(pool.context, [&] { drained.set_value(); });
  drained.get_future().get();

  EXPECT_NE(record_of("driver started").find(kInConnectInKeepAlive), std::string::npos);
  const auto driver = record_of("driver runs");
  EXPECT_EQ(driver.find("keep_grpc_alive"), std::string::npos);
  EXPECT_EQ(driver.find("ConnectionManager"), std::string::npos);
}

TEST_F(SpanTest, ASecondProcessWideLoggerIsRefused) {
  // A logger is already installed in this test binary, so this one, with no outputs, must be
  // refused with exactly this text.
  const auto installed = install(std::make_unique<Logger>(platform::system_clock(), std::vector<Output>{}));
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().text(), "a process-wide logger is already installed");
}

}  // namespace
}  // namespace corvane::logging
