#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/local/stream_protocol.hpp>
#include <cerrno>

#include "connection/transport/local_pipe.h"

// On Linux the agent's pipe is a Unix domain stream socket.
namespace corvane::transport {

namespace {

using Socket = asio::local::stream_protocol::socket;

// asio opens sockets without close-on-exec; setting it afterwards would leave
// a moment in which a process started on another thread (WebKit's helpers)
// inherits the agent's connection and keeps it open after we close ours.
std::error_code open_close_on_exec(Socket& socket) {
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return {errno, asio::error::get_system_category()};
  std::error_code ec;
  socket.assign(asio::local::stream_protocol(), descriptor, ec);
  if (ec) ::close(descriptor);
  return ec;
}

}  // namespace

std::string_view default_pipe_name() {
  return "/run/velmora/tessary.sock";
}

Result<std::unique_ptr<grpc::ByteStream>> open_local_pipe(const asio::any_io_executor& executor,
                                                          const std::string& name) {
  Socket socket(executor);
  std::error_code ec;
  // asio throws for a path that does not fit a socket address; the name comes
  // from the environment, so it is an error like any other bad name.
  if (name.size() >= sizeof(sockaddr_un::sun_path)) ec = asio::error::name_too_long;
  if (!ec) ec = open_close_on_exec(socket);
  // Non-blocking, so a full backlog fails at once like a busy pipe.
  if (!ec) socket.non_blocking(true, ec);
  if (!ec) socket.connect(asio::local::stream_protocol::endpoint(name), ec);
  if (ec) return Error(fmt::format("{} (os error {})", ec.message(), ec.value()));
  return std::unique_ptr<grpc::ByteStream>(std::make_unique<grpc::AsioByteStream<Socket>>(std::move(socket)));
}

}  // namespace corvane::transport
