/*
 * Implements a gRPC client transport over one clear-text HTTP/2 connection: nghttp2 does the
 * framing and asio coroutines on one strand move the bytes. establish creates the session and
 * queues our settings, then handshake starts read_loop and waits for the peer's SETTINGS before it
 * starts keepalive_loop. Bytes read are fed to nghttp2, whose Http2Callbacks fill the CallState
 * kept in calls_ under its stream id and call its ring(); flush starts at most one write_loop,
 * which drains nghttp2's output. Public methods hop onto the strand from any thread, every call
 * ends through end_call, and fail_connection ends whatever is still in calls_.
 */
#include "connection/grpc_client/http2_connection.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "connection/grpc_client/base64.h"
#include "connection/sync/on_strand.h"
#include "logging/log.h"
#include "logging/task_failure.h"

namespace corvane::grpc {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::grpc";
// read_loop reads up to this much per read_some into one buffer reused for the whole loop.
constexpr std::size_t kReadChunk = 64 * 1024;
// write_loop stops gathering output once the batch reaches this size; the last chunk is appended
// whole, so a batch can go past it.
constexpr std::size_t kWriteBatch = 256 * 1024;
// The windows open only as readers take messages, and nghttp2 gives credit
// back once half a window was taken: the other half must hold a full-size
// message with its prefix beside what a reader has not reported yet, or a
// large message could wait forever for room.
constexpr std::uint32_t kStreamWindow = 2 * (kMaxReceiveMessageLength + kMessagePrefixLength + kCreditBatch);
// The same on the connection, with both long-lived streams full and unread.
constexpr std::int32_t kConnectionWindow = 4 * kStreamWindow;

// Reinterprets bytes as chars without copying; the view lasts only as long as nghttp2's buffer, so
// callbacks copy into std::string before storing.
std::string_view view(const std::uint8_t* data, std::size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

nghttp2_nv header(std::string_view name, std::string_view value) {
  // nghttp2 copies names and values (no NO_COPY flags), so views are enough.
  return {const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(name.data())),
          const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(value.data())), name.size(),
          value.size(), NGHTTP2_NV_FLAG_NONE};
}

// Names kept out of a call's metadata: pseudo-headers and the gRPC fields parsed on their own. For
// example "grpc-status" is left out and "x-trace" is kept.
bool is_reserved_header(std::string_view name) {
  return name.starts_with(':') || name == "content-type" || name == "grpc-status" || name == "grpc-message" ||
         name == "grpc-status-details-bin";
}

// REFUSED_STREAM becomes unavailable, which on_stream_close pairs with the unprocessed flag;
// CANCEL becomes cancelled and every other code internal.
Status reset_status(std::uint32_t error_code) {
  const auto code = error_code == NGHTTP2_REFUSED_STREAM ? StatusCode::unavailable
                    : error_code == NGHTTP2_CANCEL       ? StatusCode::cancelled
                                                         : StatusCode::internal;
  return Status(code, fmt::format("h2 protocol error: stream closed with error code {} ({})", error_code,
                                  nghttp2_http2_strerror(error_code)));
}

}  // namespace

// The C callbacks of nghttp2; each runs on the connection's strand.
struct Http2Callbacks {
  // user_data is the `this` that create_session passed to nghttp2_session_client_new2.
  static Http2Connection& self(void* user_data) { return *static_cast<Http2Connection*>(user_data); }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name_data,
                       std::size_t name_length, const std::uint8_t* value_data, std::size_t value_length,
                       std::uint8_t, void* user_data) {
    // Only HEADERS blocks are read here; headers of any other frame are dropped.
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    const auto call = self(user_data).find(frame->hd.stream_id);
    // A stream already gone from calls_, or an ended call, gets no more fields.
    if (call == nullptr || call->ended) return 0;
    const auto name = view(name_data, name_length);
    const auto value = view(value_data, value_length);
    // The status travels in the block that ends the stream: the trailers, or
    // the only block of a Trailers-Only response. Anywhere else it is ignored.
    const bool ends_stream = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    if (name == ":status") {
      // Reset for each block, so a 1xx block before the final one does not add up; "200" gives 2,
      // 20, then 200.
      call->http_status = 0;
      for (const char c : value) call->http_status = call->http_status * 10 + (c - '0');
    } else if (name == "content-type" && frame->headers.cat == NGHTTP2_HCAT_RESPONSE) {
      call->content_type = std::string(value);
    } else if (name == "grpc-status" && ends_stream) {
      call->grpc_status = std::string(value);
    } else if (name == "grpc-message" && ends_stream) {
      call->grpc_message = percent_decode(value);
    } else if (name == "grpc-status-details-bin" && ends_stream) {
      call->details = base64_decode(value);
    }
    // Collects the allowed names from every block in arrival order: headers and trailers end up in
    // one list.
    if (!is_reserved_header(name)) call->metadata.push_back({std::string(name), std::string(value)});
    return 0;
  }

  // Runs once a whole frame is in, after its on_header calls, so http_status and grpc_status are
  // already filled.
  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    Http2Connection& connection = self(user_data);
    switch (frame->hd.type) {
      case NGHTTP2_SETTINGS:
        // The peer's first non-ACK SETTINGS completes the set-up; cancelling the timer wakes
        // handshake early.
        if ((frame->hd.flags & NGHTTP2_FLAG_ACK) == 0 && !connection.settings_received_) {
          connection.settings_received_ = true;
          connection.setup_timer_.cancel();
        }
        return 0;
      case NGHTTP2_PING:
        // keepalive_loop checks this once its wait for the answer is over.
        if ((frame->hd.flags & NGHTTP2_FLAG_ACK) != 0) connection.ping_answered_ = true;
        return 0;
      case NGHTTP2_GOAWAY: {
        const auto& goaway = frame->goaway;
        const auto debug = view(goaway.opaque_data, goaway.opaque_data_len);
        // Kept as the reason given to calls that submit refuses later and to close_if_drained.
        connection.goaway_ = Error(fmt::format("the peer sent GOAWAY with error code {} ({}), last stream {}{}",
                                               goaway.error_code, nghttp2_http2_strerror(goaway.error_code),
                                               goaway.last_stream_id,
                                               debug.empty() ? "" : fmt::format(": {}", debug)));
        // Streams already open keep running; only new calls are refused, unprocessed.
        connection.accepting_ = false;
        connection.close_if_drained();
        return 0;
      }
      // HEADERS and DATA go on to the per-call handling below; all other frame types stop here.
      case NGHTTP2_HEADERS:
        break;
      case NGHTTP2_DATA:
        break;
      default:
        return 0;
    }
    // Held by value: ending the call can close its stream and drop the table's reference.
    const auto call = connection.find(frame->hd.stream_id);
    if (call == nullptr || call->ended) return 0;
    const bool end_stream = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    // end_call reads peer_ended to leave a self-closing stream without a reset.
    if (end_stream) call->peer_ended = true;
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_RESPONSE) {
      // An informational 1xx block: wait for the final one, response_headers_seen stays false.
      if (call->http_status >= 100 && call->http_status < 200) return 0;
      call->response_headers_seen = true;
      // A non-200 final status ends the call; for example 404 becomes unimplemented through
      // code_from_http_status.
      if (call->http_status != 200) {
        connection.end_call(*call, Status(code_from_http_status(call->http_status),
                                          fmt::format("HTTP status code {}", call->http_status))
                                       .with_metadata(call->metadata));
        return 0;
      }
      // Missing or non-gRPC type: "text/html" ends the call as internal with "invalid
      // content-type" and the quoted value.
      if (!call->content_type || !is_grpc_content_type(*call->content_type)) {
        const auto named = call->content_type ? quoted(*call->content_type) : std::string("none");
        connection.end_call(*call, Status(StatusCode::internal,
                                          fmt::format("protocol error: invalid content-type: {}", named))
                                       .with_metadata(call->metadata));
        return 0;
      }
      // A Trailers-Only response, with END_STREAM on its first block, skips headers_received and
      // ends below from the same block.
      if (!end_stream) {
        {
          // The flag shared with the call's reader is set under the call's mutex; ring() follows
          // outside the lock.
          std::lock_guard lock(call->mutex);
          call->headers_received = true;
        }
        call->ring();
      }
    }
    // END_STREAM on trailers or on a DATA frame; a DATA end with no trailers gives "ended without
    // grpc-status".
    if (end_stream) connection.end_from_trailers(*call);
    return 0;
  }

  static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    // nghttp2 answers a connection error with GOAWAY, its reason in the debug data.
    if (frame->hd.type != NGHTTP2_GOAWAY || frame->goaway.error_code == NGHTTP2_NO_ERROR) return 0;
    const auto code = fmt::format("{} ({})", frame->goaway.error_code,
                                  nghttp2_http2_strerror(frame->goaway.error_code));
    const auto reason = view(frame->goaway.opaque_data, frame->goaway.opaque_data_len);
    // end_if_finished uses this as the failure reason once the session has nothing left to do.
    self(user_data).session_error_ =
        Error(reason.empty() ? fmt::format("HTTP/2 protocol error: error code {}", code)
                             : fmt::format("HTTP/2 protocol error: {} (error code {})", reason, code));
    return 0;
  }

  static int on_data_chunk_recv(nghttp2_session*, std::uint8_t, std::int32_t stream_id,
                                const std::uint8_t* data, std::size_t length, void* user_data) {
    Http2Connection& connection = self(user_data);
    const auto call = connection.find(stream_id);
    if (call == nullptr || call->ended) {
      // Nobody will read these: the windows get them back at once.
      nghttp2_session_consume(connection.session_, stream_id, length);
      return 0;
    }
    // Counts every byte delivered to the call; with automatic window updates off, these come back
    // only through give_back.
    call->received_bytes += length;
    std::deque<std::string> received;
    // The deframer may yield several messages, or none while a message is partial; complete ones
    // are queued before a failure ends the call.
    auto failure = call->deframer.feed(view(data, length), received);
    if (!received.empty()) {
      {
        std::lock_guard lock(call->mutex);
        for (auto& message : received) call->messages.push_back(std::move(message));
      }
      call->ring();
    }
    // The failed call's bytes stay counted, uncredited, until release_call gives them back.
    if (failure) connection.end_call(*call, std::move(*failure));
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code,
                             void* user_data) {
    Http2Connection& connection = self(user_data);
    auto found = connection.calls_.find(stream_id);
    if (found == connection.calls_.end()) return 0;
    // Moved out before the erase so the call outlives it; end_call then finds no entry and submits
    // no reset.
    auto call = std::move(found->second);
    connection.calls_.erase(found);
    // A stream above a GOAWAY's last stream is refused unprocessed.
    if (!call->ended) connection.end_call(*call, reset_status(error_code), error_code == NGHTTP2_REFUSED_STREAM);
    // After a GOAWAY, the last stream to close closes the connection.
    connection.close_if_drained();
    return 0;
  }

  // Supplies the request body from request, using request_sent as cursor; EOF is flagged once all
  // is handed over, which also ends the stream. An empty request gives 0 bytes with EOF at once.
  static ssize_t read_request(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                              std::uint32_t* data_flags, nghttp2_data_source* source, void*) {
    auto& call = *static_cast<CallState*>(source->ptr);
    const std::size_t n = std::min(length, call.request.size() - call.request_sent);
    std::memcpy(buffer, call.request.data() + call.request_sent, n);
    call.request_sent += n;
    if (call.request_sent == call.request.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }
};

// All timers run on the strand, so their handlers are serialised with nghttp2 callbacks.
Http2Connection::Http2Connection(asio::any_io_executor executor, std::unique_ptr<ByteStream> stream,
                                 Settings settings)
    : strand_(asio::make_strand(executor)),
      stream_(std::move(stream)),
      settings_(std::move(settings)),
      setup_timer_(strand_),
      keepalive_timer_(strand_),
      write_timer_(strand_),
      last_read_(std::chrono::steady_clock::now()) {}

Http2Connection::~Http2Connection() {
  // The session is freed only here; the loops and timer handlers hold shared_ptrs, so it outlives
  // them.
  if (session_ != nullptr) nghttp2_session_del(session_);
}

asio::awaitable<Expected<std::shared_ptr<Http2Connection>, TransportError>> Http2Connection::establish(
    asio::any_io_executor executor, std::unique_ptr<ByteStream> stream, Settings settings) {
  auto connection = std::make_shared<Http2Connection>(executor, std::move(stream), std::move(settings));
  // A failed session set-up closes the stream at once, since no loop is running to do it.
  if (auto error = connection->create_session()) {
    connection->stream_->close();
    co_return TransportError{TransportError::Kind::handshake, std::move(*error)};
  }
  // The handshake runs on the strand, like every other use of the session.
  auto failure = co_await sync::on_strand(connection->strand_, connection->handshake());
  if (failure) co_return std::move(*failure);
  co_return connection;
}

std::optional<Error> Http2Connection::create_session() {
  nghttp2_session_callbacks* callbacks = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) return Error("failed to create the HTTP/2 callbacks");
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Http2Callbacks::on_header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Http2Callbacks::on_frame_recv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Http2Callbacks::on_data_chunk_recv);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Http2Callbacks::on_stream_close);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Http2Callbacks::on_frame_send);
  nghttp2_option* options = nullptr;
  int created = nghttp2_option_new(&options);
  if (created == 0) {
    // Window updates follow what readers take, not what arrives.
    nghttp2_option_set_no_auto_window_update(options, 1);
    created = nghttp2_session_client_new2(&session_, callbacks, this, options);
    nghttp2_option_del(options);
  }
  // Deleted on every path, whether or not the session was created.
  nghttp2_session_callbacks_del(callbacks);
  if (created != 0)
    return Error(fmt::format("failed to create the HTTP/2 session: {}", nghttp2_strerror(created)));

  // Push off; every stream starts with kStreamWindow of credit.
  const std::array<nghttp2_settings_entry, 2> entries = {{
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kStreamWindow},
  }};
  int rv = nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, entries.data(), entries.size());
  // The SETTINGS window covers streams only; the connection's own window is raised separately.
  if (rv == 0) rv = nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
  if (rv != 0) return Error(fmt::format("failed to submit the HTTP/2 settings: {}", nghttp2_strerror(rv)));
  return std::nullopt;
}

asio::awaitable<std::optional<TransportError>> Http2Connection::handshake() {
  // read_loop starts first so that the peer's SETTINGS can arrive; flush then sends the preface
  // and our settings.
  asio::co_spawn(strand_, read_loop(shared_from_this()),
                 logging::LogTaskFailure(kTarget, "HTTP/2 connection"));
  flush();
  // Waits up to setup_timeout; on_frame_recv or fail_connection cancels the timer, and the flags
  // below tell which.
  if (!settings_received_ && !closed_) {
    setup_timer_.expires_after(settings_.setup_timeout);
    co_await setup_timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  if (settings_received_ && !closed_) {
    asio::co_spawn(strand_, keepalive_loop(shared_from_this()),
                   logging::LogTaskFailure(kTarget, "HTTP/2 connection"));
    co_return std::nullopt;
  }
  // Closed during the wait, for example by a read error; failure_ holds why.
  if (closed_) {
    co_return TransportError{TransportError::Kind::handshake,
                             Error("the HTTP/2 set-up failed").caused_by(failure_.value_or(Error("closed")))};
  }
  Error timeout(fmt::format("the peer did not set up HTTP/2 within {} ms", settings_.setup_timeout.count()));
  // Closing the stream here also ends read_loop.
  fail_connection(timeout);
  co_return TransportError{TransportError::Kind::timed_out, std::move(timeout)};
}

asio::awaitable<void> Http2Connection::read_loop(std::shared_ptr<Http2Connection>) {
  std::vector<std::uint8_t> buffer(kReadChunk);
  while (!closed_) {
    std::error_code ec;
    const std::size_t n = co_await stream_->read_some(asio::buffer(buffer), ec);
    // fail_connection may have run during the read; a closed connection's session is not fed.
    if (closed_) break;
    last_read_ = std::chrono::steady_clock::now();
    // Moving the quiet deadline on here, while this thread is awake anyway,
    // keeps the keep-alive timer from firing on a link that is never quiet.
    if (!pinging_) keepalive_timer_.expires_at(last_read_ + settings_.keepalive_idle);
    // EOF becomes "the peer closed the connection"; other errors carry their OS code.
    if (ec) {
      fail_connection(ec == asio::error::eof
                          ? Error("the peer closed the connection")
                          : Error(fmt::format("{} (os error {})", ec.message(), ec.value())));
      break;
    }
    // nghttp2 runs the callbacks inside this call and takes all n bytes or returns a negative
    // error.
    const auto consumed = nghttp2_session_mem_recv(session_, buffer.data(), n);
    if (consumed < 0) {
      fail_connection(
          Error(fmt::format("HTTP/2 protocol error: {}", nghttp2_strerror(static_cast<int>(consumed)))));
      break;
    }
    // Reading can queue frames to send, such as SETTINGS and PING acknowledgements or window
    // updates.
    flush();
    end_if_finished();
  }
}

// While writing_ is set the check is left to write_loop, which calls this when it ends.
void Http2Connection::end_if_finished() {
  // After a connection error nghttp2 ignores all input and, once its GOAWAY
  // is written, has nothing to write either: the connection is over even
  // though the peer keeps the socket open.
  if (closed_ || writing_ || nghttp2_session_want_read(session_) != 0 ||
      nghttp2_session_want_write(session_) != 0)
    return;
  fail_connection(session_error_.value_or(Error("the HTTP/2 session ended")));
}

void Http2Connection::flush() {
  // Only one write_loop runs at a time; a running loop asks nghttp2 for more before it stops, so
  // later output is not stranded.
  if (writing_ || closed_ || nghttp2_session_want_write(session_) == 0) return;
  writing_ = true;
  asio::co_spawn(strand_, write_loop(shared_from_this()),
                 logging::LogTaskFailure(kTarget, "HTTP/2 connection"));
}

asio::awaitable<void> Http2Connection::write_loop(std::shared_ptr<Http2Connection>) {
  std::string batch;
  while (!closed_) {
    batch.clear();
    // Gathers nghttp2 output until it has none left or the batch is full, so small frames go out
    // in one write.
    while (batch.size() < kWriteBatch) {
      const std::uint8_t* data = nullptr;
      const auto n = nghttp2_session_mem_send(session_, &data);
      if (n < 0) {
        fail_connection(
            Error(fmt::format("HTTP/2 protocol error: {}", nghttp2_strerror(static_cast<int>(n)))));
        break;
      }
      if (n == 0) break;
      batch.append(view(data, static_cast<std::size_t>(n)));
    }
    // Nothing to send, or a send error above closed the connection.
    if (batch.empty() || closed_) break;
    std::error_code ec;
    bound_write();
    co_await stream_->write_all(asio::buffer(batch), ec);
    // Bumping the count makes the armed timer's handler see a mismatch, even if it was already
    // queued.
    ++writes_done_;
    write_timer_.cancel();
    if (closed_) break;
    if (ec) {
      fail_connection(Error(fmt::format("{} (os error {})", ec.message(), ec.value())));
      break;
    }
  }
  // Cleared before end_if_finished, which returns early while writing_ is set.
  writing_ = false;
  end_if_finished();
}

// Arms a time-out for one write: the handler fails the connection only if writes_done_ still
// equals its captured value. For example it is armed with 5 and the write finishes, making it 6;
// the handler then returns.
void Http2Connection::bound_write() {
  write_timer_.expires_after(settings_.write_timeout);
  write_timer_.async_wait([self = shared_from_this(), write = writes_done_](std::error_code ec) {
    if (ec || self->writes_done_ != write) return;
    self->fail_connection(
        Error(fmt::format("a write did not finish within {} ms", self->settings_.write_timeout.count())));
  });
}

asio::awaitable<void> Http2Connection::keepalive_loop(std::shared_ptr<Http2Connection>) {
  while (!closed_) {
    const auto quiet_since = last_read_;
    // A read re-arms this timer, which ends the pending wait early; the loop then sees last_read_
    // moved and re-arms from the new value.
    keepalive_timer_.expires_at(quiet_since + settings_.keepalive_idle);
    co_await keepalive_timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (closed_) break;
    if (last_read_ != quiet_since) continue;
    // Keeps read_loop from moving the deadline while the answer is awaited.
    pinging_ = true;
    ping_answered_ = false;
    const int rv = nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
    if (rv != 0) {
      fail_connection(Error(fmt::format("failed to send a keep-alive ping: {}", nghttp2_strerror(rv))));
      break;
    }
    flush();
    // An answer does not cancel this wait: the loop always sleeps the full keepalive_timeout, then
    // checks ping_answered_.
    keepalive_timer_.expires_after(settings_.keepalive_timeout);
    co_await keepalive_timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    pinging_ = false;
    if (closed_) break;
    if (!ping_answered_) {
      fail_connection(Error(fmt::format("the peer did not answer a keep-alive ping within {} ms",
                                        settings_.keepalive_timeout.count())));
      break;
    }
  }
}

void Http2Connection::fail_connection(Error reason) {
  // Runs once; later calls return at once.
  if (closed_) return;
  closed_ = true;
  accepting_ = false;
  failure_ = reason;
  // Closing the stream ends pending reads and writes, and the loops then see closed_.
  stream_->close();
  setup_timer_.cancel();
  keepalive_timer_.cancel();
  write_timer_.cancel();
  // Emptied before the calls end so end_call submits no reset for them; a moved-from map is only
  // valid, hence the clear().
  auto calls = std::move(calls_);
  calls_.clear();
  for (auto& [id, call] : calls) {
    if (!call->ended) end_call(*call, connection_lost(reason));
  }
}

// For example "connection lost: the peer closed the connection", keeping the reason as source.
Status Http2Connection::connection_lost(const Error& reason) {
  return Status(StatusCode::unavailable, fmt::format("connection lost: {}", reason.text())).with_source(reason);
}

// The calls' hand-overs run at once where the strand is free to run on the
// caller's thread, and wake no other thread for it.
void Http2Connection::start_call(std::shared_ptr<CallState> call) {
  asio::dispatch(strand_, [self = shared_from_this(), call = std::move(call)] { self->submit(call); });
}

void Http2Connection::submit(const std::shared_ptr<CallState>& call) {
  // Refused calls end unprocessed; the reason prefers failure_, then the peer's GOAWAY.
  if (closed_ || !accepting_) {
    end_call(*call, connection_lost(failure_.value_or(goaway_.value_or(Error("the connection is closing")))),
             true);
    return;
  }
  const std::array<nghttp2_nv, 6> headers = {
      header(":method", "POST"),
      header(":scheme", "http"),
      header(":path", call->path),
      header(":authority", settings_.authority),
      header("content-type", "application/grpc"),
      header("te", "trailers"),
  };
  nghttp2_data_provider body{};
  // calls_ holds the call from here until its stream closes.
  body.source.ptr = call.get();
  body.read_callback = &Http2Callbacks::read_request;
  const std::int32_t id =
      nghttp2_submit_request(session_, nullptr, headers.data(), headers.size(), &body, nullptr);
  if (id < 0) {
    end_call(*call, Status(StatusCode::unavailable,
                           fmt::format("failed to open a stream: {}", nghttp2_strerror(id))));
    return;
  }
  call->stream_id = id;
  calls_.emplace(id, call);
  // nghttp2 only queued the request; flush sends it.
  flush();
}

void Http2Connection::cancel_call(std::shared_ptr<CallState> call) {
  asio::dispatch(strand_, [self = shared_from_this(), call = std::move(call)] {
    if (call->ended) return;
    self->end_call(*call, Status(StatusCode::cancelled, "the call was cancelled"));
  });
}

void Http2Connection::credit_call(std::shared_ptr<CallState> call, std::size_t bytes) {
  asio::dispatch(strand_, [self = shared_from_this(), call = std::move(call), bytes] {
    // After release_call everything left was given back, so later credit is ignored.
    if (call->released) return;
    self->give_back(*call, bytes);
  });
}

void Http2Connection::release_call(std::shared_ptr<CallState> call) {
  asio::dispatch(strand_, [self = shared_from_this(), call = std::move(call)] {
    if (!call->ended) self->end_call(*call, Status(StatusCode::cancelled, "the call was cancelled"));
    // Returns what the reader never credited; for example 10000 received and 4000 credited gives
    // back 6000.
    self->give_back(*call, call->received_bytes - call->credited_bytes);
    call->released = true;
  });
}

void Http2Connection::give_back(CallState& call, std::size_t bytes) {
  // Counted even when closed or zero, so release_call's difference stays right.
  call.credited_bytes += bytes;
  if (closed_ || bytes == 0) return;
  // On a stream that has closed meanwhile only the connection's window counts.
  nghttp2_session_consume(session_, call.stream_id, bytes);
  flush();
}

void Http2Connection::shutdown() { retire(Error("the channel was closed")); }

void Http2Connection::retire(Error reason) {
  // post never runs fail_connection inside the caller's own call, even on the strand.
  asio::post(strand_, [self = shared_from_this(), reason = std::move(reason)]() mutable {
    self->fail_connection(std::move(reason));
  });
}

void Http2Connection::end_call(CallState& call, Status status, bool unprocessed) {
  // Set first so that callbacks ignore any later frames for the call.
  call.ended = true;
  // A stream still open on our side is reset so that the peer stops sending.
  // Its table entry outlives nghttp2's stream object at both ends: a request
  // still queued behind a write has no stream yet, and resetting it is what
  // keeps its headers from going out at all. A stream that the peer ended
  // after our whole request was handed over closes by itself: a reset would
  // be a frame on a closed stream.
  const bool closes_by_itself = call.peer_ended && call.request_sent == call.request.size();
  // on_stream_close erases the entry before ending the call and fail_connection empties the table,
  // so neither path resets.
  if (!closed_ && !closes_by_itself && calls_.contains(call.stream_id)) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, call.stream_id, NGHTTP2_CANCEL);
    flush();
  }
  {
    // The final status and flag are written under the mutex the reader uses.
    std::lock_guard lock(call.mutex);
    call.final_status = std::move(status);
    call.unprocessed = unprocessed;
  }
  call.ring();
}

void Http2Connection::end_from_trailers(CallState& call) {
  // A missing, empty or non-numeric grpc-status ends the call as unknown, keeping the metadata.
  auto read_code = code_from_grpc_status(call.grpc_status);
  if (!read_code) {
    end_call(call, std::move(read_code).error().with_metadata(call.metadata));
    return;
  }
  const StatusCode code = *read_code;
  // An OK status with a partial message left is a protocol error; any other status wins even
  // mid-message.
  if (code == StatusCode::ok && call.deframer.mid_message()) {
    end_call(call, Status(StatusCode::internal, "protocol error: the response ended inside a message"));
    return;
  }
  end_call(call, Status(code, std::move(call.grpc_message))
                     .with_details(std::move(call.details))
                     .with_metadata(std::move(call.metadata)));
}

void Http2Connection::close_if_drained() {
  // After a GOAWAY the peer waits for us to hang up once our streams are done.
  if (!accepting_ && calls_.empty()) fail_connection(goaway_.value_or(Error("the peer closed the connection")));
}

std::shared_ptr<CallState> Http2Connection::find(std::int32_t stream_id) {
  // Returns a copy of the shared_ptr, so the caller keeps the call alive through end_call.
  auto found = calls_.find(stream_id);
  return found == calls_.end() ? nullptr : found->second;
}

}  // namespace corvane::grpc
