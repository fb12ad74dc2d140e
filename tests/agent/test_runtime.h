#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvane::testing {

// A multi-threaded runtime for a test: runs coroutines and hands their
// results back to the test's thread.
class TestRuntime {
 public:
  explicit TestRuntime(std::size_t threads = 2) : pool_(threads) {}
  ~TestRuntime() { pool_.join(); }

  asio::any_io_executor executor() { return pool_.get_executor(); }

  // Starts `task` now; the future holds its result. (Not asio::use_future:
  // that wants a default-constructible result.)
  template <class T>
  std::future<T> start(asio::awaitable<T> task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto result = promise->get_future();
    asio::co_spawn(
        pool_,
        [promise, task = std::move(task)]() mutable -> asio::awaitable<void> {
          promise->set_value(co_await std::move(task));
        },
        [promise](std::exception_ptr error) {
          if (error) promise->set_exception(error);
        });
    return result;
  }

  template <class T>
  T run(asio::awaitable<T> task, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    auto result = start(std::move(task));
    if (result.wait_for(timeout) != std::future_status::ready) throw std::runtime_error("task timed out");
    return result.get();
  }

 private:
  asio::thread_pool pool_;
};

// A fresh folder for a test's sockets, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-agent-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace corvane::testing
