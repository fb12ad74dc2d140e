#include "platform/registry_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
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

// One step of the way to a key: the entry to look up in the folder reached so
// far. Folder names and link targets are matched as spelled, the key path's
// components without regard to case.
struct Step {
  std::string name;
  bool ignoring_case = false;
  bool leads_to_the_key = false;  // its entry is the key's own folder
};

// Links followed on one way before it counts as a loop, as for the kernel.
constexpr int kMaxLinks = 40;

// A key opened for change notification, followed by its path as a reader
// resolves it now: its folder may not exist yet, any folder on the way (or a
// link on it, or a link's target) may be deleted, moved away, re-pointed and
// made again. Every folder on the way, from above the hive's folder (or from
// the folder that holds the first link) down to the key's, is watched, so each
// such change is reported where it happens and nothing is polled. The key's
// appearance, its disappearance and its replacement by another folder are
// changes of its values. A way that cannot be followed for now (a folder it may
// not read, no watch left) is looked at again every `retry_period` until it
// can, which is a change too.
class FollowedRegistryKey final : public RegistryKey {
 public:
  FollowedRegistryKey(std::filesystem::path root, std::string path, std::chrono::milliseconds retry_period)
      : root_(std::filesystem::absolute(root).lexically_normal()),
        path_(std::move(path)),
        retry_period_(retry_period) {
    for (const auto& part : root_.relative_path()) steps_.push_back({part.string()});
    const auto components = key_components(path_);  // checked when the key was opened
    for (const auto component : *components) steps_.push_back({std::string(component), true});
    steps_.back().leads_to_the_key = true;
    key_steps_ = components->size();
  }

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
      report_trouble();
      if (trouble_) {
        auto ready = wait_for_events_until(retry_at_);
        if (!ready) return failed_wait(std::move(ready).error());
        if (!*ready) {
          auto changed = follow_again();
          if (!changed) return failed_wait(std::move(changed).error());
          if (*changed) return {};
          continue;
        }
      }
      const auto got = ::read(inotify_.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return failed_wait(system_error(errno));
      // Events that arrive together are one change: a writer's temporary file
      // and its rename into place must not wake the waiter twice.
      const auto seen = scan_events(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      bool changed = seen.values_changed;
      if (seen.way_changed) {
        auto followed = follow_again();
        if (!followed) return failed_wait(std::move(followed).error());
        changed = changed || *followed;
      }
      if (changed) return {};
    }
  }

  void on_trouble(std::function<void(const Error&)> report) override { report_ = std::move(report); }

  Result<void> start() {
    inotify_.reset(inotify_init1(IN_CLOEXEC));
    if (inotify_.get() < 0) return Error("failed to watch registry key").caused_by(system_error(errno));
    if (auto followed = follow(); !followed)
      return Error("failed to watch registry key").caused_by(std::move(followed).error());
    return {};
  }

 private:
  using Clock = std::chrono::steady_clock;

  // A watched folder on the way to the key, and the name of the entry that
  // leads on from it; no name for the key's own folder. A folder that a link
  // leads back into is on the way once for each entry.
  struct FolderOnTheWay {
    int watch;
    std::string next;
    bool holds_the_key = false;  // `next` is the key's own folder
  };

  struct Way {
    std::vector<FolderOnTheWay> folders;
    std::filesystem::path key_folder;
    int key_watch = -1;
    std::optional<Error> trouble;  // why the way ends early
  };

  struct SeenEvents {
    bool values_changed = false;
    bool way_changed = false;
  };

  // A folder deleted while some program holds it open reports its own
  // deletion only once that program lets go: the folder above it reports it
  // at once, which is why the way starts above the hive's folder. Links are
  // not followed by a watch: the way follows them itself.
  static constexpr std::uint32_t kWayEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
  static constexpr std::uint32_t kKeyEvents = kWayEvents | IN_CLOSE_WRITE | IN_EXCL_UNLINK;

  static Error failed_wait(Error cause) {
    return Error("failed to wait for a registry change").caused_by(std::move(cause));
  }

  // The condition that stops the way, once for each time it arises.
  void report_trouble() {
    if (!trouble_ || trouble_reported_) return;
    trouble_reported_ = true;
    if (report_) report_(*trouble_);
  }

  // True once events are waiting, false at `deadline`.
  Result<bool> wait_for_events_until(Clock::time_point deadline) const {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd events{inotify_.get(), POLLIN, 0};
      const int ready = ::poll(&events, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return system_error(errno);
      return ready > 0;
    }
  }

  // Follows the way anew; true when a reader may now see another key: its
  // folder came, went or was replaced, or a way that could not be followed
  // can be again.
  Result<bool> follow_again() {
    const int key_watch = key_watch_;
    const bool troubled = trouble_.has_value();
    if (auto followed = follow(); !followed) return std::move(followed).error();
    return key_watch_ != key_watch || (troubled && !trouble_);
  }

  // Fails only when the inotify descriptor itself cannot be used.
  Result<void> follow() {
    for (;;) {
      auto way = walk();
      if (!way) return std::move(way).error();
      if (!*way) continue;
      for (const auto& old : way_) {
        if (std::none_of((*way)->folders.begin(), (*way)->folders.end(),
                         [&](const auto& kept) { return kept.watch == old.watch; }))
          inotify_rm_watch(inotify_.get(), old.watch);
      }
      way_ = std::move((*way)->folders);
      key_watch_ = (*way)->key_watch;
      key_folder_ = std::move((*way)->key_folder);
      trouble_ = std::move((*way)->trouble);
      if (!trouble_) trouble_reported_ = false;
      retry_at_ = Clock::now() + retry_period_;
      return {};
    }
  }

  // Walks the way from the file system's root, watching each folder from the
  // first that is watched on before its entries are looked at, so that
  // whatever happens to the way afterwards is reported by some watch. Nothing
  // when the first folder went away before it was watched.
  Result<std::optional<Way>> walk() const {
    Way way;
    std::deque<Step> steps(steps_.begin(), steps_.end());
    std::filesystem::path folder = "/";
    bool watching = false;
    int watch = -1;  // the folder's, once watched
    bool watched_as_key = false;
    for (int links = 0;;) {
      if (watch < 0) {
        // Plain folders above the one that holds the hive's folder are passed by.
        if (!watching && steps.size() > key_steps_ + 1 && is_plain_folder(folder / steps.front().name)) {
          folder /= steps.front().name;
          steps.pop_front();
          continue;
        }
        watching = true;
        watched_as_key = steps.empty();
        watch = inotify_add_watch(inotify_.get(), folder.c_str(), watched_as_key ? kKeyEvents : kWayEvents);
        if (watch < 0 && (errno == EBADF || errno == EINVAL)) return system_error(errno);
        if (watch < 0 && (errno == ENOENT || errno == ENOTDIR)) {
          // Gone since it was found: the watch above it reports that.
          if (way.folders.empty()) return std::optional<Way>();
          break;
        }
        if (watch < 0) {
          way.trouble = cannot_follow(folder, system_error(errno));
          break;
        }
      }
      if (steps.empty()) {
        // A link may end in the folder that holds it, watched as a folder on the way.
        if (!watched_as_key && inotify_add_watch(inotify_.get(), folder.c_str(), kKeyEvents) != watch) {
          way.trouble = cannot_follow(folder, system_error(errno));
          break;
        }
        way.folders.push_back({watch, {}});
        way.key_watch = watch;
        way.key_folder = folder;
        break;
      }
      auto step = std::move(steps.front());
      steps.pop_front();
      if (step.name == "." || step.name.empty()) continue;
      way.folders.push_back({watch, step.name, step.leads_to_the_key});
      if (step.name == "..") {
        folder = folder.parent_path();
        watch = -1;
        continue;
      }
      auto entry = step.ignoring_case ? find_entry(folder, step.name) : exact_entry(folder / step.name);
      if (!entry) {
        way.trouble = cannot_follow(folder, std::move(entry).error());
        break;
      }
      if (!*entry) break;
      struct stat status {};
      if (::lstat((*entry)->c_str(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) way.trouble = cannot_follow(**entry, system_error(errno));
        break;
      }
      if (S_ISLNK(status.st_mode)) {
        // A loop leads nowhere, for a reader too.
        if (++links > kMaxLinks) break;
        auto target = read_link(**entry);
        if (!target) {
          way.trouble = cannot_follow(**entry, std::move(target).error());
          break;
        }
        if (!*target) break;
        const auto target_steps = link_steps(**target, step.leads_to_the_key);
        steps.insert(steps.begin(), target_steps.begin(), target_steps.end());
        if ((*target)->is_absolute()) {
          folder = "/";
          watch = -1;
        }
        continue;
      }
      if (!S_ISDIR(status.st_mode)) break;
      folder = std::move(**entry);
      watch = -1;
    }
    return std::optional(std::move(way));
  }

  static Error cannot_follow(const std::filesystem::path& where, Error cause) {
    return Error(fmt::format("cannot follow the registry key's path at \"{}\"", where.string()))
        .caused_by(std::move(cause));
  }

  static bool is_plain_folder(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

  // The entry `path` itself, link or not; nothing when it does not exist.
  static Result<std::optional<std::filesystem::path>> exact_entry(std::filesystem::path path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) return std::optional(std::move(path));
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::filesystem::path>();
    return system_error(errno);
  }

  // The link's target; nothing when the link went away.
  static Result<std::optional<std::filesystem::path>> read_link(const std::filesystem::path& link) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(link, ec);
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::invalid_argument)
      return std::optional<std::filesystem::path>();
    if (ec) return Error(ec.message());
    return std::optional(std::move(target));
  }

  // The steps that a link's target takes, its last one in the link's place.
  static std::vector<Step> link_steps(const std::filesystem::path& target, bool leads_to_the_key) {
    std::vector<Step> steps;
    for (const auto& part : target.relative_path()) steps.push_back({part.string()});
    if (steps.empty()) steps.push_back({"."});
    steps.back().leads_to_the_key = leads_to_the_key;
    return steps;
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
      // Events of folders that left the way are stale.
      for (const auto& on_way : way_) {
        if (on_way.watch == event.wd) scan_event(event.mask, name, on_way, seen);
      }
    }
    return seen;
  }

  void scan_event(std::uint32_t mask, std::string_view name, const FolderOnTheWay& on_way,
                  SeenEvents& seen) const {
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
      seen.way_changed = true;
    } else if (on_way.next.empty()) {
      if (!(mask & IN_ISDIR) && is_valid_name(name) && value_changed(mask, name)) seen.values_changed = true;
    } else if (equal_ignoring_ascii_case(name, on_way.next)) {
      seen.way_changed = true;
      // The key's folder came or went, or a folder or link that may lead to
      // it moved in: a reader may have seen it, even when it is gone again by
      // the time the way is looked up.
      if (on_way.holds_the_key || (mask & IN_MOVED_TO)) seen.values_changed = true;
    }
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
  std::chrono::milliseconds retry_period_;
  // The way from the file system's root: the hive folder's path, then the key's components.
  std::vector<Step> steps_;
  std::size_t key_steps_ = 0;
  std::function<void(const Error&)> report_;
  Descriptor inotify_;
  std::vector<FolderOnTheWay> way_;
  // The key's folder and its watch while the key exists; -1 otherwise.
  std::filesystem::path key_folder_;
  int key_watch_ = -1;
  // Why the way cannot be followed to its end for now, and when to look again.
  std::optional<Error> trouble_;
  bool trouble_reported_ = false;
  Clock::time_point retry_at_;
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
  if (access == KeyAccess::notify) {
    // Only the path itself is checked: what stands on the way is followed.
    if (auto components = key_components(path); !components) return std::move(components).error();
    auto key = std::make_unique<FollowedRegistryKey>(root, std::string(path), retry_period_);
    if (auto watching = key->start(); !watching) return std::move(watching).error();
    return std::unique_ptr<RegistryKey>(std::move(key));
  }
  auto lookup = look_up_key(root, path);
  if (!lookup) return std::move(lookup).error();
  if (!lookup->complete) return Error(fmt::format("registry key \"{}\" not found", path));
  return std::unique_ptr<RegistryKey>(std::make_unique<FileRegistryKey>(std::move(lookup->folder)));
}

std::unique_ptr<Registry> make_system_registry(const std::filesystem::path& home) {
  return std::make_unique<FileRegistry>(system_registry_roots(home));
}

}  // namespace corvane::platform
