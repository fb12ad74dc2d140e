#pragma once

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include "base/result.h"

namespace corvane::grpc {

// The connection's bytes in both directions, whatever carries them (a Unix
// socket today, a named pipe on Windows).
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual asio::awaitable<std::size_t> read_some(asio::mutable_buffer buffer, std::error_code& ec) = 0;
  virtual asio::awaitable<void> write_all(asio::const_buffer buffer, std::error_code& ec) = 0;
  virtual void close() = 0;
};

// Any asio stream (socket, stream handle) as a ByteStream.
template <class AsioStream>
class AsioByteStream final : public ByteStream {
 public:
  explicit AsioByteStream(AsioStream stream) : stream_(std::move(stream)) {}

  asio::awaitable<std::size_t> read_some(asio::mutable_buffer buffer, std::error_code& ec) override {
    auto [error, n] =
        co_await stream_.async_read_some(buffer, asio::experimental::as_tuple(asio::use_awaitable));
    ec = error;
    co_return n;
  }

  asio::awaitable<void> write_all(asio::const_buffer buffer, std::error_code& ec) override {
    auto [error, n] =
        co_await asio::async_write(stream_, buffer, asio::experimental::as_tuple(asio::use_awaitable));
    (void)n;
    ec = error;
  }

  void close() override {
    std::error_code ignored;
    stream_.close(ignored);
  }

 private:
  AsioStream stream_;
};

// Opens a new byte stream to the peer; run for the first connect and for
// every reconnect.
using Connector = std::function<asio::awaitable<Result<std::unique_ptr<ByteStream>>>()>;

}  // namespace corvane::grpc
