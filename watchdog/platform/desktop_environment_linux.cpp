/*
 * Builds the environment a tray needs in a user's graphical session. The runtime folder and the
 * session bus are tested under /run/user/<uid>. The display and its authority file are searched
 * for in the environment blocks of the user's processes under /proc. A single scan stops at the
 * first match inside the session, keeping the first match outside it as a fallback.
 */
#include "platform/desktop_environment_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/proc_files_linux.h"

namespace watchdog::platform {

namespace {

struct XDisplay {
  std::string display;
  std::string authority;
};

// Reads in chunks until end of file or a read error. A file that cannot be opened gives an empty
// string, which yields no display.
std::string readWholeFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[8192];
  ssize_t length = 0;
  while ((length = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(length));
  close(fd);
  return text;
}

// DISPLAY and XAUTHORITY from a NUL-separated environment block.
XDisplay displayFromEnviron(std::string_view environ) {
  XDisplay found;
  // For example, "A=1\0DISPLAY=:0\0" gives the display ":0". The trailing NUL leaves an empty
  // rest, which ends the loop. A later entry with the same name replaces an earlier one.
  while (!environ.empty()) {
    const auto end = environ.find('\0');
    const auto entry = environ.substr(0, end);
    // The offsets 8 and 11 are the lengths of "DISPLAY=" and "XAUTHORITY=".
    if (entry.starts_with("DISPLAY=")) found.display = entry.substr(8);
    if (entry.starts_with("XAUTHORITY=")) found.authority = entry.substr(11);
    if (end == std::string_view::npos) break;
    environ.remove_prefix(end + 1);
  }
  return found;
}

bool inSession(pid_t pid, const std::string& session) {
  char* name = nullptr;
  // A process outside any login session fails this lookup and counts as outside; the session name
  // sd-login allocated is freed after the comparison.
  if (sd_pid_get_session(pid, &name) < 0) return false;
  const bool same = session == name;
  std::free(name);
  return same;
}

// The first process of `uid` whose environment names a display (the one
// wanted, when known), preferring processes of `session`.
std::optional<XDisplay> findXDisplay(const std::string& session, std::uint32_t uid,
                                     const std::string& display) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<XDisplay> outside_session;
  std::optional<XDisplay> found;
  while (const dirent* entry = readdir(proc)) {
    pid_t pid = 0;
    const char* end = entry->d_name + std::strlen(entry->d_name);
    // Only entries that parse completely as a positive number are process folders; "self" and "."
    // are skipped.
    if (std::from_chars(entry->d_name, end, pid).ptr != end || pid <= 0) continue;
    struct stat owner {};
    // The owner of the process's /proc folder stands for the process's user.
    if (fstatat(dirfd(proc), entry->d_name, &owner, 0) != 0 || owner.st_uid != uid) continue;
    auto candidate = displayFromEnviron(readWholeFile(ProcPath(static_cast<std::uint32_t>(pid), "environ")));
    // When the login manager knows the display, only processes naming that same display count.
    if (candidate.display.empty() || (!display.empty() && candidate.display != display)) continue;
    if (inSession(pid, session)) {
      found = std::move(candidate);
      break;
    }
    // Only the first match outside the session is kept; the scan goes on looking for one inside
    // it.
    if (!outside_session) outside_session = std::move(candidate);
  }
  closedir(proc);
  return found ? found : outside_session;
}

bool exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

}  // namespace

Environment FindDesktopEnvironment(const std::string& session, std::uint32_t uid,
                                   const std::string& display) {
  Environment environment;
  const std::string runtime_dir = "/run/user/" + std::to_string(uid);
  if (exists(runtime_dir)) environment["XDG_RUNTIME_DIR"] = runtime_dir;
  if (exists(runtime_dir + "/bus"))
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + runtime_dir + "/bus";
  // Set first so that it stays when no process names a display. A process found afterwards agrees
  // with it, so in effect only XAUTHORITY is added.
  if (!display.empty()) environment["DISPLAY"] = display;
  if (auto x = findXDisplay(session, uid, display)) {
    environment["DISPLAY"] = x->display;
    if (!x->authority.empty()) environment["XAUTHORITY"] = x->authority;
  }
  return environment;
}

}  // namespace watchdog::platform
