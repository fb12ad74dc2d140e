/*
 * Serves agent.v1 through grpc's generic callback API: CreateReactor routes WatchNotifications and
 * WatchCommands to a StreamReactor and every other method to a UnaryReactor. All of them share one
 * Script, guarded by its mutex, which the TestAgent methods edit and read. Its condition variable
 * wakes waiters when streams open or close, ids are accepted or the agent stops. Stream reactors
 * sit in Script::open while alive, so push() and finish() reach them. Delayed unary answers run on
 * threads kept in Script::delayed, which stop() wakes and joins before waiting for the server.
 */
#include "agent/test_agent.h"

#include <grpc/grpc.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <string_view>
#include <variant>

#include "agent/v1/tessary.pb.h"

namespace corvane::testing {

namespace {

constexpr std::string_view kPrefix = "/agent.v1.TessaryService/";

std::string bytes_of(const ::grpc::ByteBuffer& buffer) {
  std::vector<::grpc::Slice> slices;
  std::string out;
  // A buffer that cannot be dumped reads as an empty request.
  if (!buffer.Dump(&slices).ok()) return out;
  for (const auto& slice : slices) out.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  return out;
}

::grpc::ByteBuffer buffer_of(const std::string& bytes) {
  ::grpc::Slice slice(bytes);
  return ::grpc::ByteBuffer(&slice, 1);
}

std::size_t index_of(Stream stream) {
  return stream == Stream::notifications ? 0 : 1;
}

}  // namespace

struct TestAgent::Script {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Reply health{health_body("1.0.0-test", true)};
  Reply accept{std::string()};
  std::size_t health_checks = 0;
  // Shared with each UnaryReactor, which counts itself in and out without taking the script mutex.
  std::shared_ptr<std::atomic<std::size_t>> open_unary = std::make_shared<std::atomic<std::size_t>>(0);
  std::vector<std::string> accepted;
  std::vector<std::string> on_open[2];
  // Live stream reactors, added on construction and removed in OnDone; `opened` counts every one
  // ever made and never goes down.
  std::vector<StreamReactor*> open[2];
  std::size_t opened[2] = {0, 0};
  std::vector<std::thread> delayed;
  bool stopping = false;
};

// One open WatchNotifications or WatchCommands call: writes go out one at a
// time, in the order pushed, and a finish waits behind them.
class TestAgent::StreamReactor final : public ::grpc::ServerGenericBidiReactor {
 public:
  // Lock order is the script mutex, then the reactor's own in enqueue(); push() and finish() take
  // them in the same order.
  StreamReactor(std::shared_ptr<Script> script, Stream kind) : script_(std::move(script)), kind_(kind) {
    StartSendInitialMetadata();
    std::lock_guard lock(script_->mutex);
    script_->open[index_of(kind_)].push_back(this);
    ++script_->opened[index_of(kind_)];
    // The set_on_open() bodies are queued before any push() can reach this stream, since both hold
    // the script mutex.
    for (const auto& body : script_->on_open[index_of(kind_)]) enqueue(body);
    script_->changed.notify_all();
  }

  // Only one write is in flight at a time and later items wait in queue_. Once a status is queued,
  // or the call is cancelled, anything enqueued after is dropped.
  void enqueue(std::variant<std::string, ::grpc::Status> item) {
    std::unique_lock lock(mutex_);
    if (finishing_) return;
    if (std::holds_alternative<::grpc::Status>(item)) finishing_ = true;
    queue_.push_back(std::move(item));
    if (!writing_) start_next(lock);
  }

  void OnWriteDone(bool ok) override {
    std::unique_lock lock(mutex_);
    writing_ = false;
    // A failed write drops the pending bodies and ends the call CANCELLED.
    if (!ok) {
      queue_.clear();
      finish(lock, ::grpc::Status::CANCELLED);
      return;
    }
    start_next(lock);
  }

  void OnCancel() override {
    std::unique_lock lock(mutex_);
    queue_.clear();
    finishing_ = true;
    finish(lock, ::grpc::Status::CANCELLED);
  }

  void OnDone() override {
    {
      std::lock_guard lock(script_->mutex);
      auto& open = script_->open[index_of(kind_)];
      // Unregistering before the delete keeps push() and finish(), which walk this list under the
      // same mutex, from reaching a freed reactor.
      std::erase(open, this);
      script_->changed.notify_all();
    }
    delete this;
  }

 private:
  void start_next(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return;
    // A status at the front ends the call; because finishing_ blocks later enqueues, it is always
    // the last item.
    auto item = std::move(queue_.front());
    queue_.pop_front();
    if (auto* status = std::get_if<::grpc::Status>(&item)) {
      finish(lock, *status);
      return;
    }
    writing_ = true;
    buffer_ = buffer_of(std::get<std::string>(item));
    // buffer_ must live until OnWriteDone; writing_ stays true until then, so no second start_next
    // replaces it.
    lock.unlock();
    StartWrite(&buffer_);
  }

  void finish(std::unique_lock<std::mutex>& lock, const ::grpc::Status& status) {
    // Finish can be reached from a queued status, a failed write and a cancel; finished_ lets only
    // the first one through.
    if (finished_) return;
    finished_ = true;
    lock.unlock();
    Finish(status);
  }

  std::shared_ptr<Script> script_;
  Stream kind_;
  std::mutex mutex_;
  std::deque<std::variant<std::string, ::grpc::Status>> queue_;
  ::grpc::ByteBuffer buffer_;
  bool writing_ = false;
  bool finishing_ = false;
  bool finished_ = false;
};

namespace {

// HealthCheck, AcceptNotification and unknown methods: read the request,
// answer after the scripted delay.
class UnaryReactor final : public ::grpc::ServerGenericBidiReactor {
 public:
  using Answer = std::function<Reply(const std::string& request)>;

  UnaryReactor(::grpc::GenericCallbackServerContext* context, Answer answer,
               std::function<void(UnaryReactor*, std::chrono::milliseconds)> defer,
               std::shared_ptr<std::atomic<std::size_t>> open_calls)
      : context_(context),
        answer_(std::move(answer)),
        defer_(std::move(defer)),
        open_calls_(std::move(open_calls)) {
    // Counted as open from arrival; leave() takes it off once, on cancel or when done.
    ++*open_calls_;
    StartRead(&request_);
  }

  void OnReadDone(bool ok) override {
    if (!ok) {
      // A client that half-closes without a message gets INVALID_ARGUMENT, and answer_ is never
      // consulted.
      Finish(::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, "no request message"));
      return;
    }
    reply_ = answer_(bytes_of(request_));
    // The reply is copied now, so a later set_health_reply() does not change a call that is
    // already being delayed.
    if (reply_.delay.count() > 0) {
      defer_(this, reply_.delay);
      return;
    }
    answer();
  }

  // Sends the scripted reply, or `instead` when the agent is stopping.
  void answer(std::optional<::grpc::Status> instead = std::nullopt) {
    if (instead) return Finish(*instead);
    for (const auto& [key, value] : reply_.metadata) context_->AddInitialMetadata(key, value);
    // A body goes out only with an OK status. A non-OK reply sends its status alone, and an OK
    // reply with no body finishes with no message.
    if (reply_.body && reply_.status.ok()) {
      response_ = buffer_of(*reply_.body);
      StartWriteAndFinish(&response_, ::grpc::WriteOptions(), reply_.status);
      return;
    }
    Finish(reply_.status);
  }

  void OnCancel() override { leave(); }
  void OnDone() override {
    leave();
    delete this;
  }

 private:
  void leave() {
    // OnCancel and OnDone can both run for one call; the exchange lets only the first decrement.
    if (!left_.exchange(true)) --*open_calls_;
  }

  ::grpc::GenericCallbackServerContext* context_;
  Answer answer_;
  std::function<void(UnaryReactor*, std::chrono::milliseconds)> defer_;
  std::shared_ptr<std::atomic<std::size_t>> open_calls_;
  std::atomic<bool> left_{false};
  ::grpc::ByteBuffer request_;
  ::grpc::ByteBuffer response_;
  Reply reply_;
};

}  // namespace

class TestAgent::Service final : public ::grpc::CallbackGenericService {
 public:
  explicit Service(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  ::grpc::ServerGenericBidiReactor* CreateReactor(::grpc::GenericCallbackServerContext* context) override {
    const std::string& method = context->method();
    // A method outside the service prefix gets an empty name and falls through to UNIMPLEMENTED.
    const std::string_view name = std::string_view(method).starts_with(kPrefix)
                                      ? std::string_view(method).substr(kPrefix.size())
                                      : std::string_view();
    if (name == "WatchNotifications") return new StreamReactor(script_, Stream::notifications);
    if (name == "WatchCommands") return new StreamReactor(script_, Stream::commands);
    // Each delayed call gets its own thread, recorded under the script mutex so stop() can join
    // it.
    auto defer = [script = script_](UnaryReactor* call, std::chrono::milliseconds delay) {
      std::lock_guard lock(script->mutex);
      script->delayed.emplace_back([script, call, delay] {
        std::unique_lock wait(script->mutex);
        // Wakes early when stop() sets `stopping`, and a stop wins even if the delay has also run
        // out. A 5000 ms health delay with stop() at 200 ms answers UNAVAILABLE after about 200
        // ms.
        const bool stopped = script->changed.wait_for(wait, delay, [&] { return script->stopping; });
        wait.unlock();
        if (stopped) return call->answer(::grpc::Status(::grpc::StatusCode::UNAVAILABLE, "agent stopping"));
        call->answer();
      });
    };
    if (name == "HealthCheck") {
      return new UnaryReactor(
          context,
          [script = script_](const std::string&) {
            std::lock_guard lock(script->mutex);
            ++script->health_checks;
            return script->health;
          },
          defer, script_->open_unary);
    }
    if (name == "AcceptNotification") {
      return new UnaryReactor(
          context,
          [script = script_](const std::string& request) {
            agent::v1::AcceptNotificationRequest parsed;
            std::lock_guard lock(script->mutex);
            // An unparsable request is refused with no body, and its id is not recorded.
            if (!parsed.ParseFromString(request)) {
              return Reply{std::nullopt, ::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, "bad request")};
            }
            script->accepted.push_back(parsed.notification_id());
            script->changed.notify_all();
            return script->accept;
          },
          defer, script_->open_unary);
    }
    return new UnaryReactor(
        context,
        [](const std::string&) {
          return Reply{std::nullopt, ::grpc::Status(::grpc::StatusCode::UNIMPLEMENTED, "unknown method")};
        },
        defer, script_->open_unary);
  }

 private:
  std::shared_ptr<Script> script_;
};

TestAgent::TestAgent(std::string socket_path)
    : socket_path_(std::move(socket_path)), script_(std::make_shared<Script>()) {
  // grpc shuts its library down when its last object goes, and that waits for
  // its timer thread (up to ten seconds). Kept up for the process instead,
  // a stop or a restart is immediate.
  static const bool kept_initialised = (grpc_init(), true);
  (void)kept_initialised;
}

TestAgent::~TestAgent() {
  stop();
}

bool TestAgent::start() {
  // While running, start() does nothing and reports success.
  if (server_) return true;
  ::unlink(socket_path_.c_str());
  {
    // A restart keeps the script and the counts, not the calls.
    std::lock_guard lock(script_->mutex);
    // Cleared so the new server's delayed calls are not answered UNAVAILABLE at once.
    script_->stopping = false;
  }
  service_ = std::make_unique<Service>(script_);
  ::grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + socket_path_, ::grpc::InsecureServerCredentials());
  builder.RegisterCallbackGenericService(service_.get());
  // -1 lifts grpc's limit on sent message size, so oversized bodies can be scripted.
  builder.SetMaxSendMessageSize(-1);
  server_ = builder.BuildAndStart();
  return server_ != nullptr;
}

void TestAgent::stop() {
  if (!server_) return;
  std::vector<std::thread> delayed;
  {
    std::lock_guard lock(script_->mutex);
    // Set first so waiting delayed calls answer UNAVAILABLE instead of sleeping out their delay.
    script_->stopping = true;
    script_->changed.notify_all();
  }
  // A deadline of now cancels the calls still open instead of waiting for them.
  server_->Shutdown(std::chrono::system_clock::now());
  {
    std::lock_guard lock(script_->mutex);
    // Taken under the lock but joined outside it, since each delayed thread must lock the same
    // mutex before it can return.
    delayed = std::move(script_->delayed);
  }
  for (auto& thread : delayed) thread.join();
  server_->Wait();
  // The server goes before the service registered with it.
  server_.reset();
  service_.reset();
  ::unlink(socket_path_.c_str());
}

void TestAgent::set_health_reply(Reply reply) {
  std::lock_guard lock(script_->mutex);
  script_->health = std::move(reply);
}

void TestAgent::set_accept_reply(Reply reply) {
  std::lock_guard lock(script_->mutex);
  script_->accept = std::move(reply);
}

std::size_t TestAgent::health_checks() const {
  std::lock_guard lock(script_->mutex);
  return script_->health_checks;
}

std::size_t TestAgent::open_unary_calls() const {
  return script_->open_unary->load();
}

std::vector<std::string> TestAgent::accepted_ids() const {
  std::lock_guard lock(script_->mutex);
  return script_->accepted;
}

void TestAgent::set_on_open(Stream stream, std::vector<std::string> bodies) {
  std::lock_guard lock(script_->mutex);
  // Only streams opened afterwards get these bodies.
  script_->on_open[index_of(stream)] = std::move(bodies);
}

void TestAgent::push(Stream stream, std::string body) {
  std::lock_guard lock(script_->mutex);
  // Each open stream queues its own copy; a stream that is already ending ignores it.
  for (auto* call : script_->open[index_of(stream)]) call->enqueue(body);
}

void TestAgent::finish(Stream stream, ::grpc::Status status) {
  std::lock_guard lock(script_->mutex);
  for (auto* call : script_->open[index_of(stream)]) call->enqueue(status);
}

std::size_t TestAgent::open_streams(Stream stream) const {
  std::lock_guard lock(script_->mutex);
  return script_->open[index_of(stream)].size();
}

bool TestAgent::wait_for_streams_opened(Stream stream, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(script_->mutex);
  // `opened` never decreases, so streams that have since closed still count; false on timeout.
  return script_->changed.wait_for(lock, timeout, [&] { return script_->opened[index_of(stream)] >= count; });
}

std::string TestAgent::health_body(const std::string& version, bool healthy) {
  agent::v1::HealthCheckResponse response;
  response.set_version(version);
  response.set_healthy(healthy);
  return response.SerializeAsString();
}

std::string TestAgent::branding_body(const std::string& text) {
  agent::v1::WatchCommandsResponse response;
  response.mutable_command()->mutable_set_branding_message()->set_branding_message(text);
  return response.SerializeAsString();
}

}  // namespace corvane::testing
