#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::host {

// Answers one page call exactly once, from any thread. Later answers are ignored.
class Responder {
 public:
  using Send = std::function<void(bool ok, nlohmann::json value)>;
  explicit Responder(Send send);

  void resolve(nlohmann::json value) const;
  void reject(std::string error) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One call of the page: the command, its JSON arguments, the label of the
// calling window, and how to answer it.
struct Invocation {
  std::string name;
  nlohmann::json args;
  std::string window_label;
  Responder responder;
};

// The application's command dispatcher: handles a command of its own and
// answers it (at once or later), or returns false for a name it does not know.
using CommandHandler = std::function<bool(Invocation&)>;

}  // namespace corvane::host
