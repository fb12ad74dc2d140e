#include "platform/registry_linux.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

namespace corvane::platform {
namespace {

// Registry values are small; anything larger is not one of ours.
constexpr std::size_t kMaxValueBytes = 1 << 20;

Error system_error(int code) {
  return Error(std::generic_category().message(code));
}

// Closes the descriptor it owns.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Names starting with a dot are reserved for the writer's temporary files.
bool is_valid_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The entry of `folder` named `name` without regard to ASCII case: the exact
// spelling first, else the first such entry in byte order. Nothing when absent.
Result<std::optional<std::filesystem::path>> find_entry(const std::filesystem::path& folder,
                                                        std::string_view name) {
  std::error_code ec;
  auto exact = folder / name;
  if (std::filesystem::exists(exact, ec)) return std::optional(std::move(exact));
  std::optional<std::string> best;
  auto entries = std::filesystem::directory_iterator(folder, ec);
  // A folder removed meanwhile has no entries.
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
    return std::optional<std::filesystem::path>();
  if (ec) return Error(ec.message());
  for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(ec)) {
    auto candidate = entries->path().filename().string();
    if (is_valid_name(candidate) && equal_ignoring_ascii_case(candidate, name) &&
        (!best || candidate < *best))
      best = std::move(candidate);
  }
  if (ec) return Error(ec.message());
  if (!best) return std::optional<std::filesystem::path>();
  return std::optional(folder / *best);
}

Result<std::string> read_file(const std::filesystem::path& file) {
  // Non-blocking, so a stray pipe in the store cannot stall the reader.
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return system_error(errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return Error("not a regular file");
  std::string content;
  std::array<char, 4096> chunk;
  for (;;) {
    const auto got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error(errno);
    if (got == 0) return content;
    content.append(chunk.data(), static_cast<std::size_t>(got));
    if (content.size() > kMaxValueBytes) return Error("value larger than 1 MiB");
  }
}

std::string_view without_one_newline(std::string_view data) {
  if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
  return data;
}

Result<std::uint32_t> parse_dword(std::string_view data) {
  int base = 10;
  if (data.starts_with("0x") || data.starts_with("0X")) {
    data.remove_prefix(2);
    base = 16;
  }
  std::uint32_t number = 0;
  const auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), number, base);
  if (data.empty() || ec != std::errc() || end != data.data() + data.size())
    return Error("invalid DWORD data: expected a number from 0 to 4294967295");
  return number;
}

Error invalid_value_name(std::string_view name) {
  return Error(fmt::format("invalid registry value name \"{}\"", name));
}

class FileRegistryKey final : public RegistryKey {
 public:
  explicit FileRegistryKey(std::filesystem::path folder) : folder_(std::move(folder)) {}

  Result<std::optional<RegistryValue>> read(std::string_view name) const override {
    if (!is_valid_name(name)) return invalid_value_name(name);
    auto file = find_entry(folder_, name);
    if (!file) return Error("failed to read registry value").caused_by(std::move(file).error());
    if (!*file) return std::optional<RegistryValue>();
    std::error_code ec;
    if (std::filesystem::is_directory(**file, ec)) return std::optional<RegistryValue>();
    auto content = read_file(**file);
    if (!content) return Error("failed to read registry value").caused_by(std::move(content).error());
    auto value = parse_registry_value(*content);
    if (!value)
      return Error(fmt::format("malformed registry value \"{}\"", name)).caused_by(std::move(value).error());
    return std::optional(std::move(value).value());
  }

  Result<void> wait_for_change() override { return Error("registry key not opened for change notification"); }

 private:
  std::filesystem::path folder_;
};

// Where a key's path leads: its folder, or, while the key does not exist, the
// deepest existing folder on the way to it (above the hive's own folder when
// even that is missing).
struct KeyLookup {
  std::filesystem::path folder;
  bool complete = false;
};

// The components of a key's path, separated by backslashes.
Result<std::vector<std::string_view>> key_components(std::string_view path) {
  std::vector<std::string_view> components;
  for (std::string_view rest = path; !rest.empty();) {
    const auto separator = rest.find('\\');
    components.push_back(rest.substr(0, separator));
    if (!is_valid_name(components.back()))
      return Error(fmt::format("invalid registry key path \"{}\"", path));
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
  }
  return components;
}

// The deepest existing folder of `folder` and the folders above it.
std::filesystem::path deepest_existing(std::filesystem::path folder) {
  std::error_code ec;
  while (folder.has_relative_path() && !std::filesystem::is_directory(folder, ec))
    folder = folder.parent_path();
  return folder;
}

// The subfolder of `folder` named `name` without regard to ASCII case; nothing
// when there is none.
Result<std::optional<std::filesystem::path>> find_subfolder(const std::filesystem::path& folder,
                                                            std::string_view name) {
  auto entry = find_entry(folder, name);
  std::error_code ec;
  if (entry && *entry && !std::filesystem::is_directory(**entry, ec))
    return std::optional<std::filesystem::path>();
  return entry;
}

Result<KeyLookup> look_up_key(const std::filesystem::path& root, std::string_view path) {
  const auto components = key_components(path);
  if (!components) return components.error();
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return KeyLookup{deepest_existing(root.parent_path()), false};
  auto folder = root;
  for (const auto component : *components) {
    auto subfolder = find_subfolder(folder, component);
    if (!subfolder)
      return Error(fmt::format("failed to open registry key \"{}\"", path))
          .caused_by(std::move(subfolder).error());
    if (!*subfolder) return KeyLookup{std::move(folder), false};
    folder = std::move(**subfolder);
  }
  return KeyLookup{std::move(folder), true};
}

// A key opened for change notification, followed by its path: its folder may
// not exist yet, and it or any folder above it may be deleted, moved away and
// made again. Every folder on the way, from above the hive's folder down to
// the key's, is watched, so each such change is reported where it happens and
// nothing is polled. The key's appearance, its disappearance and its
// replacement by another folder are changes of its values.
class FollowedRegistryKey final : public RegistryKey {
 public:
  FollowedRegistryKey(std::filesystem::path root, std::string path)
      : root_(std::move(root)), path_(std::move(path)) {}

  Result<std::optional<RegistryValue>> read(std::string_view name) const override {
    auto lookup = look_up_key(root_, path_);
    if (!lookup) return Error("failed to read registry value").caused_by(std::move(lookup).error());
    if (lookup->complete) return FileRegistryKey(std::move(lookup->folder)).read(name);
    if (!is_valid_name(name)) return invalid_value_name(name);
    return std::optional<RegistryValue>();
  }

  Result<void> wait_for_change() override {
    alignas(inotify_event) std::array<char, 16384> buffer;
    for (;;) {
      const auto got = ::read(inotify_.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return failed_wait(system_error(errno));
      // Events that arrive together are one change: a writer's temporary file
      // and its rename into place must not wake the waiter twice.
      const auto seen = scan_events(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      bool changed = seen.values_changed;
      if (seen.way_changed) {
        const int key_watch = key_watch_;
        if (auto followed = follow(); !followed) return failed_wait(std::move(followed).error());
        changed = changed || key_watch_ != key_watch;
      }
      if (changed) return {};
    }
  }

  Result<void> start() {
    inotify_.reset(inotify_init1(IN_CLOEXEC));
    if (inotify_.get() < 0) return Error("failed to watch registry key").caused_by(system_error(errno));
    if (auto followed = follow(); !followed)
      return Error("failed to watch registry key").caused_by(std::move(followed).error());
    return {};
  }

 private:
  // A watched folder on the way to the key, and the name of the entry that
  // leads on from it; no name for the key's own folder.
  struct FolderOnTheWay {
    int watch;
    std::string next;
    bool holds_the_key = false;  // `next` is the key's own folder
  };

  struct SeenEvents {
    bool values_changed = false;
    bool way_changed = false;
  };

  // A folder deleted while some program holds it open reports its own
  // deletion only once that program lets go: the folder above it reports it
  // at once, which is why the way starts above the hive's folder.
  static constexpr std::uint32_t kWayEvents =
      IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  static constexpr std::uint32_t kKeyEvents = kWayEvents | IN_CLOSE_WRITE | IN_EXCL_UNLINK;

  static Error failed_wait(Error cause) {
    return Error("failed to wait for a registry change").caused_by(std::move(cause));
  }

  Result<void> follow() {
    for (;;) {
      auto followed = follow_from_above_the_hive();
      if (!followed) return std::move(followed).error();
      if (*followed) return {};
    }
  }

  // Watches the folders on the way, each before its entries are looked at, so
  // that whatever happens to the way afterwards is reported by some watch.
  // False when the first folder went away before it was watched.
  Result<bool> follow_from_above_the_hive() {
    auto folder = deepest_existing(root_.parent_path());
    // The hive folder's own name (and those of missing folders above it) is
    // matched as it is spelled, the key's components without regard to case.
    std::vector<std::string> names;
    for (const auto& part : root_.lexically_relative(folder)) names.push_back(part.string());
    const auto hive_names = names.size();
    const auto components = key_components(path_);  // checked when the key was opened
    for (const auto component : *components) names.emplace_back(component);

    std::vector<FolderOnTheWay> way;
    for (std::size_t depth = 0;; ++depth) {
      const bool is_key = depth == names.size();
      const int watch = inotify_add_watch(inotify_.get(), folder.c_str(), is_key ? kKeyEvents : kWayEvents);
      if (watch < 0 && errno != ENOENT && errno != ENOTDIR) return system_error(errno);
      if (watch < 0) {
        // Gone since it was found: the watch above it reports that.
        if (way.empty()) return false;
        break;
      }
      way.push_back({watch, is_key ? std::string() : names[depth], depth + 1 == names.size()});
      if (is_key) break;
      auto next =
          depth < hive_names ? exact_folder(folder / names[depth]) : find_subfolder(folder, names[depth]);
      if (!next) return std::move(next).error();
      if (!*next) break;
      folder = std::move(**next);
    }
    for (const auto& old : way_) {
      if (std::none_of(way.begin(), way.end(), [&](const auto& kept) { return kept.watch == old.watch; }))
        inotify_rm_watch(inotify_.get(), old.watch);
    }
    way_ = std::move(way);
    key_watch_ = way_.back().next.empty() ? way_.back().watch : -1;
    key_folder_ = key_watch_ >= 0 ? folder : std::filesystem::path();
    return true;
  }

  static Result<std::optional<std::filesystem::path>> exact_folder(std::filesystem::path folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::optional<std::filesystem::path>();
    return std::optional(std::move(folder));
  }

  SeenEvents scan_events(std::string_view events) {
    SeenEvents seen;
    while (events.size() >= sizeof(inotify_event)) {
      inotify_event event;
      std::memcpy(&event, events.data(), sizeof event);
      auto name = std::string_view(events.data() + sizeof event, event.len);
      name = name.substr(0, name.find('\0'));
      events.remove_prefix(std::min(events.size(), sizeof event + event.len));
      if (event.mask & IN_Q_OVERFLOW) seen.values_changed = seen.way_changed = true;
      const auto on_way = std::find_if(way_.begin(), way_.end(),
                                       [&](const auto& folder) { return folder.watch == event.wd; });
      // Events of folders that left the way are stale.
      if (on_way == way_.end()) continue;
      if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        seen.way_changed = true;
      } else if (on_way->next.empty()) {
        if (!(event.mask & IN_ISDIR) && is_valid_name(name) && value_changed(event.mask, name))
          seen.values_changed = true;
      } else if (equal_ignoring_ascii_case(name, on_way->next)) {
        seen.way_changed = true;
        // The key's folder came or went, or a folder that may hold it moved
        // in: a reader may have seen it, even when it is gone again by the
        // time the way is looked up.
        if (on_way->holds_the_key || (event.mask & IN_MOVED_TO)) seen.values_changed = true;
      }
    }
    return seen;
  }

  // One creation is one change. A file that a writer has just created is
  // still empty: it counts when its writer closes it. Anything else created
  // in place (a link, a pipe) gets no close, so it counts at once.
  bool value_changed(std::uint32_t mask, std::string_view name) const {
    if (!(mask & IN_CREATE)) return true;
    struct stat status {};
    if (::fstatat(AT_FDCWD, (key_folder_ / name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return !(S_ISREG(status.st_mode) && status.st_nlink == 1);
  }

  std::filesystem::path root_;
  std::string path_;
  Descriptor inotify_;
  std::vector<FolderOnTheWay> way_;
  // The key's folder and its watch while the key exists; -1 otherwise.
  std::filesystem::path key_folder_;
  int key_watch_ = -1;
};

}  // namespace

RegistryRoots system_registry_roots(const std::filesystem::path& home) {
  return {"/etc/velmora/registry", home / ".config/velmora/registry"};
}

Result<RegistryValue> parse_registry_value(std::string_view content) {
  const auto colon = content.find(':');
  const auto tag = content.substr(0, colon);
  const bool tag_ok =
      colon != std::string_view::npos && !tag.empty() && std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      });
  if (!tag_ok) return Error("expected a type tag and a colon");
  const auto data = content.substr(colon + 1);
  if (tag == "dword") {
    auto number = parse_dword(without_one_newline(data));
    if (!number) return std::move(number).error();
    return RegistryValue{*number};
  }
  if (tag == "sz") return RegistryValue{std::string(without_one_newline(data))};
  return RegistryValue{OtherTypeValue{std::string(tag)}};
}

Result<std::unique_ptr<RegistryKey>> FileRegistry::open(Hive hive, std::string_view path,
                                                        KeyAccess access) const {
  const auto& root = hive == Hive::machine ? roots_.machine : roots_.current_user;
  auto lookup = look_up_key(root, path);
  if (!lookup) return std::move(lookup).error();
  if (access == KeyAccess::notify) {
    auto key = std::make_unique<FollowedRegistryKey>(root, std::string(path));
    if (auto watching = key->start(); !watching) return std::move(watching).error();
    return std::unique_ptr<RegistryKey>(std::move(key));
  }
  if (!lookup->complete) return Error(fmt::format("registry key \"{}\" not found", path));
  return std::unique_ptr<RegistryKey>(std::make_unique<FileRegistryKey>(std::move(lookup->folder)));
}

std::unique_ptr<Registry> make_system_registry(const std::filesystem::path& home) {
  return std::make_unique<FileRegistry>(system_registry_roots(home));
}

}  // namespace corvane::platform
