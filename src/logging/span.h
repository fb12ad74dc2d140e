#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace corvane::logging {

// One span and, through `parent`, every span around it. Immutable, so a chain
// can be shared by the threads that run one task.
struct SpanNode {
  Level level;
  std::string target;
  std::string name;
  std::vector<Field> fields;
  std::shared_ptr<const SpanNode> parent;
};

using SpanChain = std::shared_ptr<const SpanNode>;

// The spans the calling thread is in, innermost first; null outside any.
SpanChain current_spans();

// A new span inside the calling thread's current spans. Outputs filter spans
// like events, by level and target, when they write a record.
SpanChain make_span(Level level, std::string_view target, std::string_view name,
                    std::vector<Field> fields = {});

// Makes `spans` the calling thread's current spans until the scope ends.
class SpanScope {
 public:
  explicit SpanScope(SpanChain spans);
  ~SpanScope();
  SpanScope(const SpanScope&) = delete;
  SpanScope& operator=(const SpanScope&) = delete;

 private:
  SpanChain previous_;
};

// Enters a new span for ordinary (not coroutine) code until the scope ends.
// A coroutine that may resume on another thread runs on a span_executor instead.
class EnteredSpan : public SpanScope {
 public:
  EnteredSpan(Level level, std::string_view target, std::string_view name)
      : SpanScope(make_span(level, target, name)) {}
};

}  // namespace corvane::logging
