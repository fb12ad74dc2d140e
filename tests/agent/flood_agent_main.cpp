// flood-agent: agent.v1 from a raw HTTP/2 peer, for memory benchmarks.
//
//   flood-agent --socket PATH [--flood]
//
// Answers health checks, and gives every WatchNotifications stream the sample
// notification and every WatchCommands stream a branding text. With --flood it
// goes on sending such items, each padded to about 64 KiB with a field the
// client skips, on every open stream for as long as the client's windows
// allow. Prints "ready" once listening; runs until its input ends.
#include <chrono>
#include <iostream>
#include <set>
#include <string>

#include "agent/sample_notification.h"
#include "agent/test_agent.h"
#include "support/raw_http2_peer.h"

namespace {

using corvane::testing::grpc_message;
using corvane::testing::RawPeerConnection;

constexpr std::size_t kItemLength = 64 * 1024;

struct FloodedStream {
  std::uint32_t id;
  const std::string* item;
  std::size_t offset = 0;  // into the item being sent
};

void serve(RawPeerConnection& peer, bool flood) {
  if (!peer.handshake()) return;
  const std::string notification =
      grpc_message(corvane::testing::padded_to(
      corvane::testing::sample_notifications_body(std::chrono::system_clock::now()), kItemLength));
  const std::string command =
      grpc_message(corvane::testing::padded_to(
      corvane::testing::TestAgent::branding_body("Managed by Example IT"), kItemLength));
  std::vector<FloodedStream> streams;
  for (;;) {
    while (peer.input_waiting()) {
      if (!peer.read_frame()) return;
    }
    while (auto request = peer.take_request()) {
      peer.send_grpc_headers(request->stream);
      if (request->path == "/agent.v1.TessaryService/HealthCheck") {
        peer.send_data(request->stream,
                       grpc_message(corvane::testing::TestAgent::health_body("flood-agent", true)), false);
        peer.send_grpc_trailers(request->stream, 0);
      } else if (request->path == "/agent.v1.TessaryService/AcceptNotification") {
        peer.send_data(request->stream, grpc_message(""), false);
        peer.send_grpc_trailers(request->stream, 0);
      } else {
        const bool notifications = request->path == "/agent.v1.TessaryService/WatchNotifications";
        const std::string& item = notifications ? notification : command;
        if (flood) {
          streams.push_back({request->stream, &item});
        } else {
          peer.send_data(request->stream, item, false);
        }
      }
    }
    bool sent = false;
    for (auto& stream : streams) {
      if (peer.was_reset(stream.id)) continue;
      const auto n = peer.send_data_now(stream.id, std::string_view(*stream.item).substr(stream.offset));
      stream.offset = (stream.offset + n) % stream.item->size();
      sent = sent || n > 0;
    }
    std::erase_if(streams, [&](const FloodedStream& stream) { return peer.was_reset(stream.id); });
    if (!sent && !peer.read_frame()) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket_path;
  bool flood = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--socket" && i + 1 < argc) {
      socket_path = argv[++i];
    } else if (arg == "--flood") {
      flood = true;
    } else {
      std::cerr << "usage: flood-agent --socket PATH [--flood]\n";
      return 2;
    }
  }
  if (socket_path.empty()) return 2;
  corvane::testing::RawHttp2Peer peer(socket_path,
                                      [flood](RawPeerConnection& connection, int) { serve(connection, flood); });
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
