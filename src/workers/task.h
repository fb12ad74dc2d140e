#pragma once

#include <asio/recycling_allocator.hpp>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::workers {

// A piece of work as a pool queues it: any callable that may be moved but not
// copied, run at most once. Dropping it destroys the callable unrun.
class Task {
 public:
  template <class Function>
  explicit Task(Function&& function) : body_(make_body(std::forward<Function>(function))) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;

  // The body frees itself as it runs.
  void operator()() && { body_.release()->run(); }

 private:
  struct Body {
    virtual ~Body() = default;
    // Runs the callable once and frees the body, also when the callable throws.
    virtual void run() = 0;
    virtual void destroy() = 0;
  };

  struct Deleter {
    void operator()(Body* body) const { body->destroy(); }
  };
  using BodyPtr = std::unique_ptr<Body, Deleter>;

  // Handlers come and go with every hop: the allocator recycles their memory
  // per thread, as asio does for its own operations.
  template <class Function>
  struct BodyFor final : Body {
    using Allocator = asio::recycling_allocator<BodyFor>;
    explicit BodyFor(Function f) : function(std::move(f)) {}
    void run() override {
      BodyPtr self(this);
      auto local = std::move(function);
      self.reset();
      std::move(local)();
    }
    void destroy() override {
      Allocator allocator;
      this->~BodyFor();
      allocator.deallocate(this, 1);
    }
    Function function;
  };

  template <class Function>
  static BodyPtr make_body(Function&& function) {
    using Concrete = BodyFor<std::decay_t<Function>>;
    typename Concrete::Allocator allocator;
    Concrete* memory = allocator.allocate(1);
    try {
      return BodyPtr(new (memory) Concrete(std::forward<Function>(function)));
    } catch (...) {
      allocator.deallocate(memory, 1);
      throw;
    }
  }

  BodyPtr body_;
};

}  // namespace corvane::workers
