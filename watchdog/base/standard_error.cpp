#include "base/standard_error.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "base/buffered_line_writer.h"
#include "base/logger.h"

namespace watchdog {

namespace {

// Some hundreds of lines: more than any pass or stop logs.
constexpr std::size_t kBufferBytes = 64 * 1024;
// How long the end of a run waits for a log that takes nothing.
constexpr std::chrono::milliseconds kFlushPatience{250};

std::string droppedLinesNotice(std::uint64_t dropped) {
  std::string notice;
  const auto keep = [&notice](std::string_view line) { notice = line; };
  Logger(keep).Warn("dropped log lines", {Attr("count", dropped)});
  return notice;
}

BufferedLineWriter& standardError() {
  // Never destroyed: at exit its task may still be waiting on a reader that
  // stalls, and the process ends it there.
  static auto* const writer =
      new BufferedLineWriter(WriteAllToStandardError, kBufferBytes, droppedLinesNotice);
  return *writer;
}

}  // namespace

void WriteStandardError(std::string_view line) {
  standardError().Write(line);
}

void FlushStandardError() {
  standardError().Flush(kFlushPatience);
}

}  // namespace watchdog
