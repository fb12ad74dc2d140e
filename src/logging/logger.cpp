/*
 * Holds the process-wide logger behind an atomic pointer and fans each record out to that logger's
 * outputs. The free functions enabled and record load the pointer and do nothing until install has
 * stored a logger. install succeeds only once and then gives up ownership, so the logger is never
 * destroyed. Logger::record gathers the time, the source location, the thread and the current span
 * chain once, then formats the record separately for each output whose filter takes it.
 */
#include "logging/logger.h"

#include <algorithm>
#include <atomic>

#include "logging/record_format.h"
#include "logging/span.h"
#include "platform/thread_identity.h"

namespace corvane::logging {
namespace {

// Set once and never freed, so threads still logging while the process ends
// never meet a destroyed logger.
std::atomic<const Logger*> process_logger{nullptr};

}  // namespace

// Keeps only a reference to the clock. Since the installed logger is never freed, the clock must
// last for the rest of the process.
Logger::Logger(const platform::Clock& clock, std::vector<Output> outputs)
    : clock_(clock), outputs_(std::move(outputs)) {}

// True if any output's filter would pass the record. The free enabled function relies on this to
// skip formatting.
bool Logger::enabled(Level level, std::string_view target) const {
  return std::ranges::any_of(outputs_,
                             [&](const Output& output) { return output.filter.allows(level, target); });
}

void Logger::record(Level level, std::string_view target, const std::source_location& where,
                    std::string_view message, std::span<const Field> fields) const {
  // record.spans only borrows from spans, so spans must stay in scope until every write is done.
  const SpanChain spans = current_spans();
  const Record record{.time = clock_.now(),
                      .level = level,
                      .target = target,
                      .message = message,
                      .fields = fields,
                      .file = where.file_name(),
                      .line = where.line(),
                      .thread_name = platform::current_thread_name(),
                      .thread_number = platform::current_thread_number(),
                      .spans = spans.get()};
  for (const auto& output : outputs_) {
    if (!output.filter.allows(level, target)) continue;
    // Each output formats the record on its own, with its own colour setting and its own filter
    // deciding which span lines appear.
    output.sink->write(format_record(record, output.filter, output.colour), record.time);
  }
}

Result<void> install(std::unique_ptr<Logger> logger) {
  const Logger* expected = nullptr;
  // compare_exchange_strong stores the pointer only if none is installed yet, so of two racing
  // installs exactly one wins. The loser's logger is destroyed by its unique_ptr when this
  // function returns.
  if (!process_logger.compare_exchange_strong(expected, logger.get()))
    return Error("a process-wide logger is already installed");
  // Ownership is released only after the pointer is published, which keeps the logger alive for
  // the rest of the process.
  logger.release();
  return {};
}

bool enabled(Level level, std::string_view target) {
  // The acquire load pairs with the sequentially consistent store in install, so a thread that
  // sees the pointer also sees the fully constructed logger.
  const Logger* logger = process_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->enabled(level, target);
}

void record(Level level, std::string_view target, const std::source_location& where, std::string message,
            std::initializer_list<Field> fields) {
  // Before install the message is dropped. The initializer_list is viewed as a span without
  // copying its fields.
  if (const Logger* logger = process_logger.load(std::memory_order_acquire))
    logger->record(level, target, where, message, std::span<const Field>(fields.begin(), fields.size()));
}

}  // namespace corvane::logging
