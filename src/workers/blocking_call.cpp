/*
 * Brackets the object's lifetime with the pool's enter and leave calls; on a thread outside any
 * pool, neither is made.
 */
#include "workers/blocking_call.h"

#include "workers/worker_pool.h"

namespace corvane::workers {

BlockingCall::BlockingCall() : pool_(WorkerPool::of_this_thread()) {
  if (pool_ != nullptr) pool_->enter_blocking_call();
}

BlockingCall::~BlockingCall() {
  if (pool_ != nullptr) pool_->leave_blocking_call();
}

}  // namespace corvane::workers
