#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct nghttp2_hd_inflater;

namespace corvane::testing {

namespace h2 {
inline constexpr std::uint8_t kData = 0x0;
inline constexpr std::uint8_t kHeaders = 0x1;
inline constexpr std::uint8_t kRstStream = 0x3;
inline constexpr std::uint8_t kSettings = 0x4;
inline constexpr std::uint8_t kPing = 0x6;
inline constexpr std::uint8_t kGoaway = 0x7;
inline constexpr std::uint8_t kWindowUpdate = 0x8;

inline constexpr std::uint8_t kEndStream = 0x1;
inline constexpr std::uint8_t kAck = 0x1;
inline constexpr std::uint8_t kEndHeaders = 0x4;
inline constexpr std::uint8_t kPadded = 0x8;
inline constexpr std::uint8_t kPriority = 0x20;
}  // namespace h2

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Http2Frame {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint32_t stream = 0;
  std::string payload;
};

// The nine-byte frame header and the payload, exactly as given: nothing checks
// that the frame makes sense.
std::string encode_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload);

// A header block of literal fields (no indexing, no Huffman).
std::string encode_header_block(const HeaderList& headers);

// A gRPC message: the five-byte prefix and the body.
std::string grpc_message(std::string_view body);

// The server's side of one accepted connection, written frame by frame, for a
// test's script on the connection's own thread. Every call blocks. It keeps
// the client's flow-control windows, acknowledges SETTINGS and answers PING
// whenever it reads; it checks nothing else, so a script can send any bytes.
class RawPeerConnection {
 public:
  struct Request {
    std::uint32_t stream = 0;
    std::string path;
  };

  explicit RawPeerConnection(int fd);
  ~RawPeerConnection();
  RawPeerConnection(const RawPeerConnection&) = delete;
  RawPeerConnection& operator=(const RawPeerConnection&) = delete;

  // Reads the client's preface, sends empty SETTINGS and a wide connection
  // window, and reads up to the client's SETTINGS. False when the client
  // went away first.
  bool handshake();

  // The next frame; nullopt once the client closed (or the socket failed).
  std::optional<Http2Frame> read_frame();
  // Reads until a header block opens a request; nullopt once the client closed.
  std::optional<Request> next_request();
  // A request already read (while waiting for something else), if any.
  std::optional<Request> take_request();
  // Whether the client reset the stream.
  bool was_reset(std::uint32_t stream) const { return resets_.contains(stream); }
  // Whether a read would not block now.
  bool input_waiting() const;
  // Reads and drops everything until the client closes.
  void drain_until_closed();

  void send_raw(std::string_view bytes);
  void send_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload);
  void send_headers(std::uint32_t stream, const HeaderList& headers, bool end_stream);
  // A 200 response with content-type application/grpc.
  void send_grpc_headers(std::uint32_t stream);
  void send_grpc_trailers(std::uint32_t stream, int code, std::string_view message = {});
  // DATA within the client's windows, waiting (reading) for credit as long as
  // it takes. False when the client closed first.
  bool send_data(std::uint32_t stream, std::string_view bytes, bool end_stream);
  // DATA within the client's windows until they stay closed: two PING round
  // trips bring no credit. Returns how many bytes went out.
  std::size_t send_data_until_blocked(std::uint32_t stream, std::string_view bytes);
  // DATA as far as the windows allow now, without waiting; how many bytes went out.
  std::size_t send_data_now(std::uint32_t stream, std::string_view bytes);

  // The client's SETTINGS_INITIAL_WINDOW_SIZE.
  std::int64_t initial_stream_window() const { return initial_stream_window_; }

 private:
  bool read_exactly(char* data, std::size_t length);
  void note(const Http2Frame& frame);
  // Every header block goes through the decoder in order, or its table drifts.
  void decode_request(const Http2Frame& frame);
  std::int64_t credit(std::uint32_t stream) const;
  std::size_t send_within_credit(std::uint32_t stream, std::string_view& bytes, bool end_stream);
  // One PING round trip, reading (and keeping) what comes before its ACK.
  bool ping();

  int fd_;
  nghttp2_hd_inflater* inflater_ = nullptr;
  std::int64_t initial_stream_window_ = 65535;
  std::int64_t connection_credit_ = 65535;
  std::map<std::uint32_t, std::int64_t> stream_updates_;
  std::map<std::uint32_t, std::int64_t> stream_sent_;
  std::deque<Request> requests_;
  std::set<std::uint32_t> resets_;
  std::uint64_t pings_ = 0;
  bool ping_acked_ = false;
};

// A misbehaving HTTP/2 server on a Unix socket: each accepted connection runs
// `script` on a thread of its own with the connection's index (0 for the
// first). Destruction cuts every connection and waits for the scripts.
class RawHttp2Peer {
 public:
  using Script = std::function<void(RawPeerConnection&, int index)>;

  RawHttp2Peer(std::string socket_path, Script script);
  ~RawHttp2Peer();
  RawHttp2Peer(const RawHttp2Peer&) = delete;
  RawHttp2Peer& operator=(const RawHttp2Peer&) = delete;

  int accepted() const { return accepted_; }

 private:
  void accept_loop();

  std::string socket_path_;
  Script script_;
  int listener_ = -1;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace corvane::testing
