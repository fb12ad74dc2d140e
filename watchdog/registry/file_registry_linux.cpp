/*
 * Serves registry keys and values from a folder tree. OpenKey walks the backslash-separated key
 * path one folder at a time, and the key it returns reads each queried value file anew and decodes
 * it with ParseRegistryValue. Both steps resolve each name through findEntry, which matches ASCII
 * case-insensitively. Both report a missing or unusable entry as ENOENT, so callers see one
 * not-found error.
 */
#include "registry/file_registry_linux.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

namespace watchdog {

namespace {

// Registry values are small; a larger file is not one of ours.
constexpr std::uintmax_t kMaxValueFileSize = 1 << 20;

Error notFound() {
  return SystemError(ENOENT);
}

// Names that start with a dot belong to whoever writes the store (temporary
// files), so they name no key or value.
bool isEntryName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Registry names ignore letter case: the entry spelled exactly as `name`, else
// the first in byte order that differs only in ASCII case.
std::optional<std::filesystem::path> findEntry(const std::filesystem::path& folder, std::string_view name) {
  std::error_code error;
  std::filesystem::path exact = folder / name;
  // The exact spelling is tried first, so it wins even where other spellings exist; only after
  // that is the folder scanned.
  if (std::filesystem::exists(exact, error)) return exact;
  std::optional<std::string> match;
  // An error while listing ends the scan, leaving the match found so far, or none.
  for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
       entries.increment(error)) {
    std::string candidate = entries->path().filename().string();
    // For the name 'Foo', with both 'FOO' and 'foo' present, 'FOO' wins because 'O' sorts before
    // 'o'.
    if (isEntryName(candidate) && equalsIgnoringAsciiCase(candidate, name) &&
        (!match || candidate < *match)) {
      match = std::move(candidate);
    }
  }
  if (!match) return std::nullopt;
  return folder / *match;
}

Result<std::string> readValueFile(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (error) return Error(error.message());
  // A folder or any other entry that is not a regular file reads as a missing value.
  if (!std::filesystem::is_regular_file(status)) return notFound();
  if (std::filesystem::file_size(file, error) > kMaxValueFileSize)
    return Error("value file larger than 1 MiB");
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return SystemError(errno);
  std::ostringstream content;
  content << stream.rdbuf();
  if (stream.bad()) return Error("failed to read " + file.string());
  return content.str();
}

Result<std::uint32_t> parseDword(std::string_view data) {
  int base = 10;
  // A 0x or 0X prefix selects hex, so 'dword:0x7D' and 'dword:125' both give 125.
  if (data.starts_with("0x") || data.starts_with("0X")) {
    data.remove_prefix(2);
    base = 16;
  }
  std::uint32_t number = 0;
  const char* end = data.data() + data.size();
  const auto [stop, failure] = std::from_chars(data.data(), end, number, base);
  // The empty check comes after the prefix is removed, so a bare '0x' is rejected; from_chars also
  // rejects signs, blanks, trailing text and anything above 4294967295.
  if (data.empty() || failure != std::errc() || stop != end) {
    return Error("invalid dword data: expected a number from 0 to 4294967295");
  }
  return number;
}

class FileRegistryKey final : public RegistryKey {
 public:
  explicit FileRegistryKey(std::filesystem::path folder) : folder_(std::move(folder)) {}

  Result<RegistryValue> QueryValue(std::string_view name) const override {
    // Refused names such as '.tmp' or 'a/b' report the same not-found error as an absent value.
    if (!isEntryName(name)) return notFound();
    const auto file = findEntry(folder_, name);
    if (!file) return notFound();
    auto content = readValueFile(*file);
    if (!content.Ok()) return content.Err();
    return ParseRegistryValue(content.Value());
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

Result<RegistryValue> ParseRegistryValue(std::string_view content) {
  const auto colon = content.find(':');
  // A colon at index 0 means an empty tag, which is rejected like a missing colon.
  if (colon == std::string_view::npos || colon == 0) return Error("malformed value file: no type tag");
  const std::string_view tag = content.substr(0, colon);
  std::string_view data = content.substr(colon + 1);
  // One final line break is the file's, not the value's: a line feed, or a
  // carriage return and line feed as a Windows editor ends lines.
  if (data.ends_with("\r\n")) {
    data.remove_suffix(2);
  } else if (data.ends_with('\n')) {
    data.remove_suffix(1);
  }
  if (tag == "sz" || tag == "expand_sz") {
    const auto type = tag == "sz" ? RegistryValueType::String : RegistryValueType::ExpandString;
    // The text ends at the first NUL byte, so 'sz:ab\0cd' gives 'ab'.
    return RegistryValue{type, std::string(data.substr(0, data.find('\0'))), 0};
  }
  if (tag == "dword") {
    auto number = parseDword(data);
    if (!number.Ok()) return number.Err();
    return RegistryValue{RegistryValueType::Dword, {}, number.Value()};
  }
  // An unknown tag is not an error: the value comes back with type Other and no data, and the
  // caller decides whether to accept it.
  return RegistryValue{RegistryValueType::Other, {}, 0};
}

Result<std::unique_ptr<RegistryKey>> FileRegistryStore::OpenKey(std::string_view path) const {
  std::filesystem::path folder = root_;
  std::error_code error;
  // An absent root, or one that is not a folder, makes every key not found.
  if (!std::filesystem::is_directory(folder, error)) return notFound();
  while (!path.empty()) {
    const auto separator = path.find('\\');
    const std::string_view part = path.substr(0, separator);
    // Splitting 'Software\App' visits 'Software' and then 'App'. An empty path opens the root
    // itself, while an empty part from a doubled or trailing backslash fails isEntryName and
    // yields not found.
    path = separator == std::string_view::npos ? std::string_view() : path.substr(separator + 1);
    const auto entry = isEntryName(part) ? findEntry(folder, part) : std::nullopt;
    if (!entry || !std::filesystem::is_directory(*entry, error)) return notFound();
    folder = *entry;
  }
  return std::unique_ptr<RegistryKey>(std::make_unique<FileRegistryKey>(std::move(folder)));
}

std::unique_ptr<RegistryStore> MachineRegistry() {
  return std::make_unique<FileRegistryStore>(std::filesystem::path(kMachineRegistryRoot));
}

}  // namespace watchdog
