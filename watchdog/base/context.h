#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <typeindex>
#include <utility>

namespace watchdog {

// What a task is given to work with: a signal that says when it should end,
// and values stored under key types (the logger, for one). Copies share both;
// a child made with WithValue or WithCancel sees everything its parent carries
// and ends when its parent ends.
class Context {
 public:
  // The background context: it never ends and carries no value.
  Context() = default;

  bool Done() const { return token_.stop_requested(); }

  // For interruptible waits (std::condition_variable_any).
  std::stop_token StopToken() const { return token_; }

  // Waits until the context ends or the steady clock reaches `deadline`;
  // true when the context has ended.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

  // A child that carries `value` under the type `Key`, hiding what the parent
  // stores under the same key.
  template <class Key>
  Context WithValue(std::any value) const {
    Context child = *this;
    child.values_ =
        std::make_shared<const ValueNode>(ValueNode{std::type_index(typeid(Key)), std::move(value), values_});
    return child;
  }

  // The value stored under `Key` by this context or its nearest ancestor, or
  // null.
  template <class Key>
  const std::any* Value() const {
    for (const ValueNode* node = values_.get(); node != nullptr; node = node->parent.get()) {
      if (node->key == std::type_index(typeid(Key))) return &node->value;
    }
    return nullptr;
  }

 private:
  struct ValueNode {
    std::type_index key;
    std::any value;
    std::shared_ptr<const ValueNode> parent;
  };
  struct Cancellation;

  friend std::pair<Context, std::function<void()>> WithCancel(const Context& parent);

  std::stop_token token_;
  std::shared_ptr<Cancellation> cancellation_;
  std::shared_ptr<const ValueNode> values_;
};

// Ends the context it was made for (and that context's children). Safe to call
// from any task, and more than once.
using CancelFunc = std::function<void()>;

// A child of `parent` that ends when the returned operation is called or when
// `parent` ends, whichever comes first.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);

}  // namespace watchdog
