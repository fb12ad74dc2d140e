/*
 * Runs an asio acceptor on its own thread that takes each connection on a Unix socket and keeps
 * its socket alive. It reads from each socket forever without replying, and counts accepts and the
 * read errors that follow a client closing.
 */
#include "agent/silent_peer.h"

#include <unistd.h>

#include <asio/read.hpp>

namespace corvane::testing {

SilentPeer::SilentPeer(const std::string& path) : acceptor_(context_) {
  ::unlink(path.c_str());
  acceptor_ = asio::local::stream_protocol::acceptor(context_, asio::local::stream_protocol::endpoint(path));
  accept_next();
  thread_ = std::thread([this] { context_.run(); });
}

SilentPeer::~SilentPeer() {
  context_.stop();
  thread_.join();
}

void SilentPeer::accept_next() {
  acceptor_.async_accept([this](std::error_code ec, asio::local::stream_protocol::socket socket) {
    if (ec) return;
    ++accepted_;
    // A std::list never moves its elements, so the pointer handed to Drain stays valid as more
    // connections arrive.
    auto& kept = sockets_.emplace_back(std::move(socket));
    // Reads whatever the client sends, answers nothing, and notes when the
    // client gives up and closes.
    struct Drain {
      SilentPeer* peer;
      asio::local::stream_protocol::socket* socket;
      void operator()(std::error_code error = {}, std::size_t = 0) const {
        if (error) {
          ++peer->closed_by_client_;
          return;
        }
        // Drain copies itself as the completion handler; every socket reads into the one shared
        // sink and the bytes are discarded.
        socket->async_read_some(asio::buffer(peer->sink_), *this);
      }
    };
    Drain{this, &kept}();
    accept_next();
  });
}

}  // namespace corvane::testing
