/*
 * Builds /proc paths for a process, reads a symbolic link's target relative to a directory
 * descriptor, and takes the real user ID from a status text, reporting failure as an error or an
 * empty optional.
 */
#include "platform/proc_files_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

namespace watchdog::platform {

std::string ProcPath(std::uint32_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

Result<std::string> ReadLink(int directory_fd, const char* path) {
  char target[PATH_MAX];
  // readlinkat writes no terminating null, so the string is built from the returned length alone.
  const ssize_t length = readlinkat(directory_fd, path, target, sizeof target);
  if (length < 0) return SystemError(errno);
  return std::string(target, static_cast<std::size_t>(length));
}

std::optional<std::uint32_t> RealUidFromStatus(std::string_view status) {
  // The leading newline makes the match start a line, so a Uid line at the very start of the text
  // is not found.
  static constexpr std::string_view kUidLine = "\nUid:";
  const auto line = status.find(kUidLine);
  if (line == std::string_view::npos) return std::nullopt;
  auto field = status.substr(line + kUidLine.size());
  const auto digits = field.find_first_not_of(" \t");
  if (digits == std::string_view::npos) return std::nullopt;
  field.remove_prefix(digits);
  std::uint32_t uid = 0;
  // from_chars stops at the first non-digit, so only the first field, the real ID, is read:
  // "Uid:\t1000\t1001" gives 1000. A value too large for 32 bits fails and yields nullopt.
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), uid);
  if (error != std::errc() || end == field.data()) return std::nullopt;
  return uid;
}

}  // namespace watchdog::platform
