#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>

#include "connection/conn/connection_manager.h"

namespace corvane::link {

// The keep-alive loop's pauses and the bound on each health check. Tests
// shorten them.
struct LinkTiming {
  std::chrono::milliseconds first_pause{1};
  std::chrono::milliseconds pass_pause{1000};
  std::chrono::milliseconds health_check_limit{5000};
};

// What the keep-alive loop and the stream tasks work with besides the channel
// set.
struct LinkContext {
  conn::ConnectionManager& connections;
  // Where the stream tasks run: the plain runtime, outside the loop's span.
  asio::any_io_executor runtime;
  LinkTiming timing;
};

}  // namespace corvane::link
