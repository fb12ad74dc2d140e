// A stand-in for the tray application in tests. It writes what it was started
// with to <its executable>.records/<pid>.record (found from its own file,
// since the watchdog passes no arguments and almost no environment), then
// waits until it is killed.
//
// One line per item, "key=value", values as they are:
//   arg=<each argument after argv[0]>   env=<each NAME=value>
//   uid=<real>,<effective>,<saved>      gid=<real>,<effective>,<saved>
//   groups=<supplementary gids, comma-separated>
//   cwd=<current folder>                fd=<each open descriptor>
//   sigblk=<blocked mask, hex>          sigign=<ignored mask, hex>
//   stdio=<what 0, 1 and 2 are open on, comma-separated; "-" when closed>,
//         read before the tray opens anything, which would take a closed one
// The file appears complete or not at all (written aside, then renamed).

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fake_tray_record.h"

extern char** environ;

namespace {

std::string statusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return {};
}

std::string openDescriptors() {
  std::string list;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return list;
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == std::to_string(own)) continue;
    list += (list.empty() ? "" : ",") + name;
  }
  closedir(folder);
  return list;
}

std::string recordFolder() {
  char executable[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
  if (length <= 0) return {};
  return std::string(executable, static_cast<std::size_t>(length)) +
         std::string(watchdog::testing::kFakeTrayRecordFolderSuffix);
}

std::string standardStreams() {
  std::string list;
  for (int stream = 0; stream < 3; ++stream) {
    char target[PATH_MAX];
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(stream)).c_str(), target, sizeof target);
    list += (stream == 0 ? "" : ",") +
            (length < 0 ? std::string("-") : std::string(target, static_cast<std::size_t>(length)));
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string stdio = standardStreams();
  std::string record;
  for (int i = 1; i < argc; ++i) record += std::string("arg=") + argv[i] + "\n";
  for (char** variable = environ; *variable != nullptr; ++variable)
    record += std::string("env=") + *variable + "\n";

  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
  getresuid(&ruid, &euid, &suid);
  getresgid(&rgid, &egid, &sgid);
  record += "uid=" + std::to_string(ruid) + "," + std::to_string(euid) + "," + std::to_string(suid) + "\n";
  record += "gid=" + std::to_string(rgid) + "," + std::to_string(egid) + "," + std::to_string(sgid) + "\n";

  std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  std::string group_list;
  for (int i = 0; i < count; ++i) {
    group_list += (i == 0 ? "" : ",") + std::to_string(groups[static_cast<std::size_t>(i)]);
  }
  record += "groups=" + group_list + "\n";

  std::vector<char> cwd(4096);
  record += std::string("cwd=") + (getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : "") + "\n";
  record += "fd=" + openDescriptors() + "\n";
  record += "sigblk=" + statusField("SigBlk") + "\n";
  record += "sigign=" + statusField("SigIgn") + "\n";
  record += "stdio=" + stdio + "\n";

  const std::string folder = recordFolder();
  if (folder.empty()) return 3;
  const std::string base = folder + "/" + std::to_string(getpid());
  {
    std::ofstream out(base + ".tmp", std::ios::trunc);
    out << record;
    if (!out.flush()) return 3;
  }
  if (std::rename((base + ".tmp").c_str(), (base + ".record").c_str()) != 0) return 3;

  for (;;) pause();
}
