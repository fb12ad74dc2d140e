// flood-agent: agent.v1 from a raw HTTP/2 peer, for memory benchmarks.
//
//   flood-agent --socket PATH [--flood] [--lists N (--list-bytes BYTES | --notifications M)]
//
// Answers health checks, and gives every WatchNotifications stream the sample
// notification and every WatchCommands stream a branding text. With --flood it
// goes on sending such items, each padded to about 64 KiB with a field the
// client skips, on every open stream for as long as the client's windows
// allow. With --lists it floods each notification stream with N lists whose
// custom message, which the client keeps, is BYTES long, then sends one list
// of two notifications, so the client's "Emitting 2 notifications" says the
// page took the last of the N; it prints "last list sent" once that list is
// out. With --notifications instead of --list-bytes each of the N lists holds
// M tiny notifications (7 bytes each on the wire, 598,572 fill a list at the
// 4 MiB receive limit), and only the first notification stream gets them: a
// later one, as after a refused list, gets the last small list at once.
// Prints "ready" once listening; runs until its input ends.
#include <atomic>
#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <utility>

#include "agent/sample_notification.h"
#include "agent/test_agent.h"
#include "support/raw_http2_peer.h"

namespace {

using corvane::testing::grpc_message;
using corvane::testing::RawPeerConnection;

constexpr std::size_t kItemLength = 64 * 1024;

struct Options {
  bool flood = false;
  std::size_t lists = 0;  // with --lists: the notification streams' flood, in lists
  std::size_t list_bytes = 0;
  std::size_t notifications = 0;  // with --lists: tiny notifications in each list
  std::atomic<bool> tiny_lists_sent{false};
};

// One notification with a one-letter id and type Reboot.
constexpr std::string_view kTinyNotification{"\x12\x05\x0a\x01x\x10\x01", 7};

std::string tiny_notifications(std::size_t count) {
  std::string body;
  body.reserve(count * kTinyNotification.size());
  for (std::size_t i = 0; i < count; ++i) body += kTinyNotification;
  return body;
}

struct FloodedStream {
  std::uint32_t id;
  const std::string* item;
  std::size_t offset = 0;             // into the item being sent
  std::size_t items_left = 0;         // 0: no end
  const std::string* last = nullptr;  // sent once the items are out
};

void serve(RawPeerConnection& peer, Options& options) {
  if (!peer.handshake()) return;
  const auto now = std::chrono::system_clock::now();
  const std::string notification =
      options.notifications > 0 ? grpc_message(tiny_notifications(options.notifications))
      : options.lists > 0       ? grpc_message(corvane::testing::sample_notifications_body(
                                      now, std::string(options.list_bytes, 'm')))
                                : grpc_message(corvane::testing::padded_to(
                                      corvane::testing::sample_notifications_body(now), kItemLength));
  // Two notifications: the bodies of two one-notification lists, back to back.
  const std::string marker = grpc_message(corvane::testing::sample_notifications_body(now) +
                                          corvane::testing::sample_notifications_body(now));
  const std::string command = grpc_message(corvane::testing::padded_to(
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
        if (notifications && options.notifications > 0 && options.tiny_lists_sent.exchange(true)) {
          peer.send_data(request->stream, marker, false);
        } else if (notifications && options.lists > 0) {
          streams.push_back({request->stream, &item, 0, options.lists, &marker});
        } else if (options.flood) {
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
      if (n == 0 || stream.offset != 0 || stream.items_left == 0 || --stream.items_left > 0) continue;
      if (stream.last == nullptr) {
        stream.id = 0;  // done
        continue;
      }
      std::cout << "last list sent" << std::endl;
      stream.item = std::exchange(stream.last, nullptr);
      stream.items_left = 1;
    }
    std::erase_if(streams,
                  [&](const FloodedStream& stream) { return stream.id == 0 || peer.was_reset(stream.id); });
    if (!sent && !peer.read_frame()) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket_path;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--socket" && i + 1 < argc) {
      socket_path = argv[++i];
    } else if (arg == "--flood") {
      options.flood = true;
    } else if (arg == "--lists" && i + 1 < argc) {
      options.lists = std::stoul(argv[++i]);
    } else if (arg == "--list-bytes" && i + 1 < argc) {
      options.list_bytes = std::stoul(argv[++i]);
    } else if (arg == "--notifications" && i + 1 < argc) {
      options.notifications = std::stoul(argv[++i]);
    } else {
      std::cerr << "usage: flood-agent --socket PATH [--flood] [--lists N (--list-bytes BYTES | "
                   "--notifications M)]\n";
      return 2;
    }
  }
  if (socket_path.empty()) return 2;
  corvane::testing::RawHttp2Peer peer(
      socket_path, [&options](RawPeerConnection& connection, int) { serve(connection, options); });
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
