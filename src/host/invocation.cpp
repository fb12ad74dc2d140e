/*
 * Copies of a Responder share one State, so the atomic exchange lets only the first resolve or
 * reject, from any thread, reach send.
 */
#include "host/invocation.h"

#include <atomic>

namespace corvane::host {

struct Responder::State {
  Send send;
  std::atomic<bool> answered{false};
};

Responder::Responder(Send send) : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
}

void Responder::resolve(nlohmann::json value) const {
  if (!state_->answered.exchange(true)) state_->send(true, std::move(value));
}

void Responder::reject(std::string error) const {
  if (!state_->answered.exchange(true)) state_->send(false, std::move(error));
}

}  // namespace corvane::host
