/*
 * The server half of a scripted HTTP/2 test peer on a Unix socket. RawHttp2Peer listens, and its
 * accept thread starts one thread per connection that runs the test's script on a
 * RawPeerConnection. Every frame the connection reads passes through note(), which acknowledges
 * SETTINGS, answers PING, decodes HEADERS into a queue of requests, and records resets and window
 * updates. Sending DATA spends the credit those updates grant, so any wait for credit is a loop of
 * reads. Destruction stops accepting first, then cuts the connections, joins their scripts and
 * closes their descriptors.
 */
#include "support/raw_http2_peer.h"

#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace corvane::testing {

namespace {

// The client's connection preface; handshake() compares its 24 bytes exactly.
constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// Largest DATA payload put in one frame, the HTTP/2 default maximum frame size.
constexpr std::size_t kMaxFrameSize = 16384;
// SETTINGS identifier of SETTINGS_INITIAL_WINDOW_SIZE, looked for in each six-byte setting entry.
constexpr std::uint16_t kInitialWindowSetting = 0x4;

// Writes the low `bytes` bytes of `value`, most significant first: value 0x010203 with bytes 3
// gives 01 02 03. Any higher bytes are dropped.
void put_big_endian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Reverse of put_big_endian for at most four bytes.
std::uint32_t big_endian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (const char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
  return value;
}

// An HPACK string without Huffman coding: its length as a 7-bit-prefix integer.
void put_hpack_string(std::string& out, std::string_view text) {
  std::size_t length = text.size();
  // A first byte below 128 also leaves the Huffman bit clear. Length 130 gives 127 then 3; length
  // 300 gives 127, 0xAD (173 & 0x7F with the continuation bit) and 0x01.
  if (length < 127) {
    out += static_cast<char>(length);
  } else {
    out += static_cast<char>(127);
    for (length -= 127; length >= 128; length >>= 7) out += static_cast<char>((length & 0x7F) | 0x80);
    out += static_cast<char>(length);
  }
  out += text;
}

}  // namespace

std::string encode_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
  std::string frame;
  put_big_endian(frame, payload.size(), 3);
  frame += static_cast<char>(type);
  frame += static_cast<char>(flags);
  put_big_endian(frame, stream, 4);
  frame += payload;
  return frame;
}

std::string encode_header_block(const HeaderList& headers) {
  std::string block;
  for (const auto& [name, value] : headers) {
    block += '\0';  // literal header field without indexing, new name
    put_hpack_string(block, name);
    put_hpack_string(block, value);
  }
  return block;
}

std::string grpc_message(std::string_view body) {
  // One zero flag byte (not compressed), then the body length in four bytes: a 3-byte body gets
  // the prefix 00 00 00 00 03.
  std::string framed(1, '\0');
  put_big_endian(framed, body.size(), 4);
  return framed + std::string(body);
}

RawPeerConnection::RawPeerConnection(int fd) : fd_(fd) {
  // The inflater belongs to this connection and is freed by the destructor; the fd is closed by
  // RawHttp2Peer.
  if (nghttp2_hd_inflate_new(&inflater_) != 0) throw std::runtime_error("no HPACK inflater");
}

RawPeerConnection::~RawPeerConnection() { nghttp2_hd_inflate_del(inflater_); }

bool RawPeerConnection::read_exactly(char* data, std::size_t length) {
  while (length > 0) {
    const auto n = ::read(fd_, data, length);
    // A read interrupted by a signal is retried. A return of 0 is end of stream and ends the read
    // as a failure, with `data` partly filled.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void RawPeerConnection::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed client into an error return instead of SIGPIPE.
    const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client is gone; the script finds out at its next read
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void RawPeerConnection::send_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                                   std::string_view payload) {
  send_raw(encode_frame(type, flags, stream, payload));
}

bool RawPeerConnection::handshake() {
  std::string preface(kClientPreface.size(), '\0');
  // A wrong preface counts as a failed handshake, like a client that left.
  if (!read_exactly(preface.data(), preface.size()) || preface != kClientPreface) return false;
  send_frame(h2::kSettings, 0, 0, {});
  std::string increment;
  // 65535 + 0x7FFF0000 = 0x7FFFFFFF, the largest window HTTP/2 allows, so the client's sending is
  // never held back by the connection window.
  put_big_endian(increment, 0x7FFF0000u, 4);
  send_frame(h2::kWindowUpdate, 0, 0, increment);
  // note() acknowledges the client's SETTINGS as it reads them; the ACK for our own SETTINGS is
  // skipped because only a non-ACK frame ends the loop.
  for (;;) {
    auto frame = read_frame();
    if (!frame) return false;
    if (frame->type == h2::kSettings && (frame->flags & h2::kAck) == 0) return true;
  }
}

std::optional<Http2Frame> RawPeerConnection::read_frame() {
  char header[9];
  if (!read_exactly(header, sizeof header)) return std::nullopt;
  Http2Frame frame;
  const std::size_t length = big_endian({header, 3});
  frame.type = static_cast<std::uint8_t>(header[3]);
  frame.flags = static_cast<std::uint8_t>(header[4]);
  // The top bit of the stream field is reserved and masked off.
  frame.stream = big_endian({header + 5, 4}) & 0x7FFFFFFFu;
  frame.payload.resize(length);
  if (!read_exactly(frame.payload.data(), length)) return std::nullopt;
  // Every frame goes through note() before the caller sees it, so bookkeeping and replies happen
  // whichever method is reading.
  note(frame);
  return frame;
}

void RawPeerConnection::note(const Http2Frame& frame) {
  switch (frame.type) {
    case h2::kSettings:
      if ((frame.flags & h2::kAck) != 0) return;
      // Each entry is a 2-byte identifier and a 4-byte value; a trailing partial entry is ignored.
      for (std::size_t at = 0; at + 6 <= frame.payload.size(); at += 6) {
        if (big_endian(std::string_view(frame.payload).substr(at, 2)) == kInitialWindowSetting)
          initial_stream_window_ = big_endian(std::string_view(frame.payload).substr(at + 2, 4));
      }
      send_frame(h2::kSettings, h2::kAck, 0, {});
      return;
    case h2::kPing:
      if ((frame.flags & h2::kAck) != 0) {
        // Any PING ACK counts; its opaque data is not compared with what ping() sent.
        ping_acked_ = true;
      } else {
        send_frame(h2::kPing, h2::kAck, 0, frame.payload);
      }
      return;
    case h2::kHeaders:
      decode_request(frame);
      return;
    case h2::kRstStream:
      resets_.insert(frame.stream);
      return;
    case h2::kWindowUpdate: {
      // Increments add up per stream, kept apart from bytes sent, so credit() can net the two.
      const std::int64_t increment = big_endian(frame.payload.substr(0, 4)) & 0x7FFFFFFFu;
      if (frame.stream == 0) {
        connection_credit_ += increment;
      } else {
        stream_updates_[frame.stream] += increment;
      }
      return;
    }
    default:
      return;
  }
}

std::optional<RawPeerConnection::Request> RawPeerConnection::next_request() {
  // Frames read while waiting still go through note(), so credit and resets are kept up to date.
  while (requests_.empty()) {
    if (!read_frame()) return std::nullopt;
  }
  return take_request();
}

std::optional<RawPeerConnection::Request> RawPeerConnection::take_request() {
  if (requests_.empty()) return std::nullopt;
  auto request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

void RawPeerConnection::decode_request(const Http2Frame& frame) {
  std::string_view block = frame.payload;
  std::size_t padding = 0;
  // A padded frame starts with its pad length; a PRIORITY part adds a 4-byte dependency and a
  // 1-byte weight before the block.
  if ((frame.flags & h2::kPadded) != 0) {
    padding = static_cast<unsigned char>(block[0]);
    block.remove_prefix(1);
  }
  if ((frame.flags & h2::kPriority) != 0) block.remove_prefix(5);
  block.remove_suffix(padding);
  Request request{frame.stream, {}};
  auto* in = reinterpret_cast<const std::uint8_t*>(block.data());
  std::size_t left = block.size();
  for (;;) {
    nghttp2_nv field{};
    int flags = 0;
    // The last argument tells the inflater this chunk ends the header block.
    const auto used = nghttp2_hd_inflate_hd2(inflater_, &field, &flags, in, left, 1);
    if (used < 0) throw std::runtime_error("the client sent a header block HPACK cannot read");
    in += used;
    left -= static_cast<std::size_t>(used);
    // Only :path is kept, but every field is decoded to keep the dynamic table in step.
    if ((flags & NGHTTP2_HD_INFLATE_EMIT) != 0 &&
        std::string_view(reinterpret_cast<const char*>(field.name), field.namelen) == ":path") {
      request.path.assign(reinterpret_cast<const char*>(field.value), field.valuelen);
    }
    // Ending the block readies the inflater for the next block.
    if ((flags & NGHTTP2_HD_INFLATE_FINAL) != 0) {
      nghttp2_hd_inflate_end_headers(inflater_);
      break;
    }
    // Stops when the input is used up and nothing more came out.
    if (left == 0 && (flags & NGHTTP2_HD_INFLATE_EMIT) == 0) break;
  }
  requests_.push_back(std::move(request));
}

bool RawPeerConnection::input_waiting() const {
  // A zero timeout makes poll answer at once; a hang-up also counts as waiting input.
  pollfd watched{fd_, POLLIN, 0};
  return ::poll(&watched, 1, 0) > 0;
}

void RawPeerConnection::drain_until_closed() {
  while (read_frame()) {
  }
}

void RawPeerConnection::send_headers(std::uint32_t stream, const HeaderList& headers, bool end_stream) {
  // END_HEADERS is always set: the whole block goes in one HEADERS frame.
  send_frame(h2::kHeaders, h2::kEndHeaders | (end_stream ? h2::kEndStream : 0), stream,
             encode_header_block(headers));
}

void RawPeerConnection::send_grpc_headers(std::uint32_t stream) {
  send_headers(stream, {{":status", "200"}, {"content-type", "application/grpc"}}, false);
}

void RawPeerConnection::send_grpc_trailers(std::uint32_t stream, int code, std::string_view message) {
  HeaderList trailers = {{"grpc-status", std::to_string(code)}};
  if (!message.empty()) trailers.emplace_back("grpc-message", std::string(message));
  send_headers(stream, trailers, true);
}

std::int64_t RawPeerConnection::credit(std::uint32_t stream) const {
  const auto updates = stream_updates_.find(stream);
  const auto sent = stream_sent_.find(stream);
  // With the default window 65535, updates of 1000 and 60000 sent, the stream has 6535; the result
  // is the smaller of that and the connection credit.
  const std::int64_t stream_credit = initial_stream_window_ +
                                     (updates == stream_updates_.end() ? 0 : updates->second) -
                                     (sent == stream_sent_.end() ? 0 : sent->second);
  return std::min(stream_credit, connection_credit_);
}

std::size_t RawPeerConnection::send_within_credit(std::uint32_t stream, std::string_view& bytes,
                                                  bool end_stream) {
  std::size_t sent = 0;
  // An empty body with end_stream still sends one empty DATA frame carrying END_STREAM, since take
  // 0 equals the size.
  if (bytes.empty() && !end_stream) return 0;
  for (;;) {
    const auto room = std::min<std::int64_t>(credit(stream), kMaxFrameSize);
    const auto take = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(bytes.size())));
    // No room while bytes remain: the caller must read for window updates.
    if (take == 0 && !bytes.empty()) return sent;
    const bool last = take == bytes.size();
    // 40000 bytes with ample credit go out as 16384, 16384 and 7232; only the last frame can carry
    // END_STREAM.
    send_frame(h2::kData, last && end_stream ? h2::kEndStream : 0, stream, bytes.substr(0, take));
    bytes.remove_prefix(take);
    stream_sent_[stream] += static_cast<std::int64_t>(take);
    connection_credit_ -= static_cast<std::int64_t>(take);
    sent += take;
    if (last) return sent;
  }
}

bool RawPeerConnection::send_data(std::uint32_t stream, std::string_view bytes, bool end_stream) {
  for (;;) {
    // Each read may bring a WINDOW_UPDATE, which note() adds to the credit.
    send_within_credit(stream, bytes, end_stream);
    if (bytes.empty()) return true;
    if (!read_frame()) return false;
  }
}

std::size_t RawPeerConnection::send_data_until_blocked(std::uint32_t stream, std::string_view bytes) {
  std::size_t sent = 0;
  for (int round_trips_without_credit = 0; round_trips_without_credit < 2;) {
    sent += send_within_credit(stream, bytes, false);
    if (bytes.empty()) return sent;
    if (!ping()) return sent;
    // Two PING round trips in a row without any stream credit count as blocked; credit that
    // appears resets the count.
    round_trips_without_credit = credit(stream) > 0 ? 0 : round_trips_without_credit + 1;
  }
  return sent;
}

std::size_t RawPeerConnection::send_data_now(std::uint32_t stream, std::string_view bytes) {
  return send_within_credit(stream, bytes, false);
}

bool RawPeerConnection::ping() {
  std::string opaque;
  // Each ping carries a fresh counter value as its opaque data.
  put_big_endian(opaque, ++pings_, 8);
  ping_acked_ = false;
  send_frame(h2::kPing, 0, 0, opaque);
  while (!ping_acked_) {
    if (!read_frame()) return false;
  }
  return true;
}

RawHttp2Peer::RawHttp2Peer(std::string socket_path, Script script)
    : socket_path_(std::move(socket_path)), script_(std::move(script)) {
  ::unlink(socket_path_.c_str());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating zero.
  if (listener_ < 0 || socket_path_.size() >= sizeof address.sun_path)
    throw std::runtime_error("cannot make the peer's socket");
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot listen on " + socket_path_);
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

RawHttp2Peer::~RawHttp2Peer() {
  // Set before the shutdown so the failing accept in accept_loop returns instead of retrying.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  {
    std::lock_guard lock(mutex_);
    // Shutdown wakes scripts blocked in reads, which then see nullopt and can finish.
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : threads_) thread.join();
  // Descriptors are closed only after every script thread has ended, so none is closed under a
  // running script.
  for (const int fd : connections_) ::close(fd);
  ::unlink(socket_path_.c_str());
}

void RawHttp2Peer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    // An accept that succeeded while the peer was stopping is closed, not handed a script.
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(fd);
    // Indexes count accepted connections from 0 in accept order.
    const int index = accepted_++;
    threads_.emplace_back([this, fd, index] {
      // The connection lives on this thread; its destructor frees the inflater while the fd stays
      // open until the peer closes it.
      RawPeerConnection connection(fd);
      script_(connection, index);
      // The script is done: the client reads the end of the stream.
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

}  // namespace corvane::testing
