/*
 * Gathers ProcessFacts on Linux: INVOCATION_ID and NOTIFY_SOCKET through the given getenv, with an
 * unset variable read as empty, and the parent's name from its comm file under the process list.
 * RunsAsServiceHere applies this to /proc, getppid and the real environment.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "service/process_facts.h"

namespace watchdog::service {

namespace {

std::string variable(const std::function<const char*(const char*)>& getenv, const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The name in `<procRoot>/<pid>/comm`, none when no such process exists.
Result<std::optional<std::string>> processName(const std::filesystem::path& procRoot, long pid) {
  const auto path = procRoot / std::to_string(pid) / "comm";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A parent that has already exited is not an error: its name is none, and RunsAsService then
    // says no.
    if (error == ENOENT || error == ESRCH) return std::optional<std::string>();
    return Wrap("failed to read " + path.string(), SystemError(error));
  }
  // A single read of up to 64 bytes is taken as the whole name.
  char buffer[64];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  // errno is saved before close, which could overwrite it.
  const int error = errno;
  close(fd);
  if (count < 0) {
    if (error == ESRCH) return std::optional<std::string>();
    return Wrap("failed to read " + path.string(), SystemError(error));
  }
  std::string name(buffer, static_cast<std::size_t>(count));
  // The name ends with a line feed, so 'systemd\n' becomes 'systemd'.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return std::optional<std::string>(std::move(name));
}

}  // namespace

Result<ProcessFacts> ReadProcessFacts(const std::filesystem::path& procRoot, long parentID,
                                      const std::function<const char*(const char*)>& getenv) {
  // Without a process list every parent would look missing.
  std::error_code error;
  if (!std::filesystem::exists(procRoot / "self", error)) {
    // exists returns false without an error code for a missing path, so ENOENT's text is used as
    // the reason.
    const std::string reason = error ? error.message() : SystemError(ENOENT).Text();
    return Error("failed to read the process list: " + (procRoot / "self").string() + ": " + reason);
  }
  ProcessFacts facts;
  facts.invocationID = variable(getenv, "INVOCATION_ID");
  facts.notifySocket = variable(getenv, "NOTIFY_SOCKET");
  // A parent ID of 0 or less is not looked up, which leaves the parent name as none.
  if (parentID > 0) {
    auto name = processName(procRoot, parentID);
    if (!name.Ok()) return name.Err();
    facts.parentName = std::move(name).Value();
  }
  return facts;
}

Result<bool> RunsAsServiceHere() {
  auto facts = ReadProcessFacts("/proc", static_cast<long>(getppid()),
                                [](const char* name) { return static_cast<const char*>(std::getenv(name)); });
  if (!facts.Ok()) return facts.Err();
  return RunsAsService(facts.Value());
}

}  // namespace watchdog::service
