/*
 * Keeps each thread's current span chain in a thread-local pointer. make_span links a new node
 * onto that chain, and SpanScope swaps a chain in and puts the previous one back when destroyed,
 * so scopes on one thread must end in reverse order.
 */
#include "logging/span.h"

#include <utility>

namespace corvane::logging {
namespace {

thread_local SpanChain thread_spans;

}  // namespace

SpanChain current_spans() {
  return thread_spans;
}

SpanChain make_span(Level level, std::string_view target, std::string_view name, std::vector<Field> fields) {
  return std::make_shared<const SpanNode>(
      SpanNode{level, std::string(target), std::string(name), std::move(fields), thread_spans});
}

SpanScope::SpanScope(SpanChain spans) : previous_(std::exchange(thread_spans, std::move(spans))) {}

SpanScope::~SpanScope() {
  thread_spans = std::move(previous_);
}

}  // namespace corvane::logging
