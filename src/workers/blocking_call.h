#pragma once

namespace corvane::workers {

class WorkerPool;

// Marks a call that blocks its thread: made on a worker of a pool, that
// worker leaves the pool until the object goes (see WorkerPool). Elsewhere it
// does nothing.
class BlockingCall {
 public:
  BlockingCall();
  ~BlockingCall();
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;

 private:
  WorkerPool* pool_;
};

}  // namespace corvane::workers
