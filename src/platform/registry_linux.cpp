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
#include <set>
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

class FileRegistryKey final : public RegistryKey {
 public:
  explicit FileRegistryKey(std::filesystem::path folder) : folder_(std::move(folder)) {}

  Result<std::optional<RegistryValue>> read(std::string_view name) const override {
    if (!is_valid_name(name)) return Error(fmt::format("invalid registry value name \"{}\"", name));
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

  Result<void> wait_for_change() override {
    if (watch_fd_.get() < 0) return Error("registry key not opened for change notification");
    if (gone_) return key_gone();
    alignas(inotify_event) std::array<char, 16384> buffer;
    for (;;) {
      const auto got = ::read(watch_fd_.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Error("failed to wait for a registry change").caused_by(system_error(errno));
      // Events that arrive together are one change: a writer's temporary file
      // and its rename into place must not wake the waiter twice.
      if (scan_events(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return {};
      if (gone_) return key_gone();
    }
  }

  Result<void> start_watch() {
    watch_fd_.reset(inotify_init1(IN_CLOEXEC));
    if (watch_fd_.get() < 0) return Error("failed to watch registry key").caused_by(system_error(errno));
    constexpr std::uint32_t kEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
    if (inotify_add_watch(watch_fd_.get(), folder_.c_str(), kEvents) < 0)
      return Error("failed to watch registry key").caused_by(system_error(errno));
    folder_fd_.reset(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd_.get() < 0) return Error("failed to watch registry key").caused_by(system_error(errno));
    return {};
  }

 private:
  // True when the events report a change of a value; notes a key that went away.
  bool scan_events(std::string_view events) {
    bool changed = false;
    while (events.size() >= sizeof(inotify_event)) {
      inotify_event event;
      std::memcpy(&event, events.data(), sizeof event);
      auto name = std::string_view(events.data() + sizeof event, event.len);
      name = name.substr(0, name.find('\0'));
      events.remove_prefix(std::min(events.size(), sizeof event + event.len));
      if (event.mask & IN_Q_OVERFLOW) changed = true;
      if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) gone_ = true;
      if (!(event.mask & IN_ISDIR) && is_valid_name(name) && value_changed(event.mask, name)) changed = true;
    }
    return changed;
  }

  // One creation is one change. A file that a writer has just created is
  // still empty: it counts when its writer closes it. Anything else created
  // in place (a link, a pipe) gets no close, so it counts at once.
  bool value_changed(std::uint32_t mask, std::string_view name) {
    const std::string entry(name);
    if (mask & IN_CREATE) {
      struct stat status {};
      if (::fstatat(folder_fd_.get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
      if (S_ISREG(status.st_mode) && status.st_nlink == 1) {
        being_written_.insert(entry);
        return false;
      }
      return true;
    }
    being_written_.erase(entry);
    return true;
  }

  Error key_gone() const {
    return Error("failed to wait for a registry change")
        .caused_by(Error(fmt::format("the key's folder {} was moved or deleted", folder_.string())));
  }

  std::filesystem::path folder_;
  Descriptor watch_fd_;
  // The watched folder itself, wherever it moves, for looking at new entries.
  Descriptor folder_fd_;
  // Created files whose writer has not closed them yet.
  std::set<std::string> being_written_;
  bool gone_ = false;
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

Result<KeyLookup> look_up_key(const std::filesystem::path& root, std::string_view path) {
  const auto components = key_components(path);
  if (!components) return components.error();
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    auto existing = root.parent_path();
    while (existing.has_relative_path() && !std::filesystem::is_directory(existing, ec))
      existing = existing.parent_path();
    return KeyLookup{std::move(existing), false};
  }
  auto folder = root;
  for (const auto component : *components) {
    auto entry = find_entry(folder, component);
    // A folder removed while it is read ends the key's path there.
    if (!entry && !std::filesystem::is_directory(folder, ec)) return KeyLookup{std::move(folder), false};
    if (!entry)
      return Error(fmt::format("failed to open registry key \"{}\"", path))
          .caused_by(std::move(entry).error());
    if (!*entry || !std::filesystem::is_directory(**entry, ec)) return KeyLookup{std::move(folder), false};
    folder = std::move(**entry);
  }
  return KeyLookup{std::move(folder), true};
}

// A key opened for change notification before its folder exists: its first
// change is its appearance, and from then on it is that folder's key. Until
// then it has no values.
class AwaitedRegistryKey final : public RegistryKey {
 public:
  AwaitedRegistryKey(std::filesystem::path root, std::string path)
      : root_(std::move(root)), path_(std::move(path)) {}

  Result<std::optional<RegistryValue>> read(std::string_view name) const override {
    if (key_) return key_->read(name);
    if (!is_valid_name(name)) return Error(fmt::format("invalid registry value name \"{}\"", name));
    return std::optional<RegistryValue>();
  }

  Result<void> wait_for_change() override {
    if (key_) return key_->wait_for_change();
    for (;;) {
      auto lookup = look_up_key(root_, path_);
      if (!lookup) return failed_wait(std::move(lookup).error());
      if (lookup->complete) return attach(std::move(lookup->folder));
      if (lookup->folder != watched_) {
        // Looked up again once the watch is in place: a folder made meanwhile is not missed.
        auto watching = watch(lookup->folder);
        // A folder removed between its look-up and its watch: look up again.
        std::error_code ec;
        if (!watching && std::filesystem::is_directory(lookup->folder, ec))
          return failed_wait(std::move(watching).error());
        continue;
      }
      // Whatever happens in the folder, the path is looked up again.
      alignas(inotify_event) std::array<char, 4096> buffer;
      const auto got = ::read(watch_fd_.get(), buffer.data(), buffer.size());
      if (got < 0 && errno != EINTR) return failed_wait(system_error(errno));
    }
  }

 private:
  static Error failed_wait(Error cause) {
    return Error("failed to wait for a registry change").caused_by(std::move(cause));
  }

  Result<void> watch(const std::filesystem::path& folder) {
    watched_.clear();
    watch_fd_.reset(inotify_init1(IN_CLOEXEC));
    if (watch_fd_.get() < 0) return system_error(errno);
    constexpr std::uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (inotify_add_watch(watch_fd_.get(), folder.c_str(), kEvents) < 0) return system_error(errno);
    watched_ = folder;
    return {};
  }

  // The key's folder has appeared: that is a change, and later ones are its own.
  Result<void> attach(std::filesystem::path folder) {
    auto key = std::make_unique<FileRegistryKey>(std::move(folder));
    if (auto watching = key->start_watch(); !watching) return failed_wait(std::move(watching).error());
    key_ = std::move(key);
    watch_fd_.reset(-1);
    return {};
  }

  std::filesystem::path root_;
  std::string path_;
  std::filesystem::path watched_;
  Descriptor watch_fd_;
  std::unique_ptr<FileRegistryKey> key_;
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
  if (!lookup->complete) {
    if (access != KeyAccess::notify) return Error(fmt::format("registry key \"{}\" not found", path));
    return std::unique_ptr<RegistryKey>(std::make_unique<AwaitedRegistryKey>(root, std::string(path)));
  }
  auto key = std::make_unique<FileRegistryKey>(std::move(lookup->folder));
  if (access == KeyAccess::notify) {
    if (auto watching = key->start_watch(); !watching) return std::move(watching).error();
  }
  return std::unique_ptr<RegistryKey>(std::move(key));
}

std::unique_ptr<Registry> make_system_registry(const std::filesystem::path& home) {
  return std::make_unique<FileRegistry>(system_registry_roots(home));
}

}  // namespace corvane::platform
