#pragma once

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <atomic>
#include <list>
#include <string>
#include <thread>

namespace corvane::testing {

// A peer that accepts connections on a Unix socket and never says a word.
// It counts the connections that the client later closed.
class SilentPeer {
 public:
  explicit SilentPeer(const std::string& path);
  ~SilentPeer();
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  int accepted() const { return accepted_; }
  int closed_by_client() const { return closed_by_client_; }

 private:
  void accept_next();

  asio::io_context context_;
  asio::local::stream_protocol::acceptor acceptor_;
  std::list<asio::local::stream_protocol::socket> sockets_;
  char sink_[64] = {};
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_by_client_{0};
  std::thread thread_;
};

}  // namespace corvane::testing
