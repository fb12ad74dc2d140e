/*
 * Tests how WindowsRegistry reads string values from a FileRegistryStore, a folder tree in which
 * each key is a directory and each value is a file whose content starts with a type tag such as
 * "sz:" or "dword:". The table-driven test writes one value file into a fresh TempFolder, opens
 * the store at that folder and compares what GetStringValue returns, or its error text, with the
 * case. ParseRegistryValue is checked on its own for DWORD parsing. A store whose root does not
 * exist is checked to fail when a key is opened.
 */
#include "registry/windows_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "registry/file_registry_linux.h"
#include "temp_folder.h"

namespace watchdog {
namespace {

using testing::TempFolder;

// A raw string keeps the backslashes literal. The cases store this key as the nested folders
// "SOFTWARE/Microsoft/Windows NT/CurrentVersion".
constexpr std::string_view kKey = R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion)";

// One lookup scenario. When text is set, the lookup must succeed with exactly that text. When it
// is nullopt, the lookup must fail with exactly the error message.
struct StringValueCase {
  std::string_view name;
  std::string_view file;     // below the root
  std::string_view content;  // of that file
  std::string_view key;
  std::string_view value_name;
  std::optional<std::string_view> text;  // else the error
  std::string_view error;
};

// Line-break rule: a single final "\n" or "\r\n" is dropped, so "\r\n\r\n" leaves "Server
// Core\r\n" and a lone "\r" stays. The NUL case is built with an explicit length of 14, so the NUL
// and "junk" really reach the file. A missing key and a key path climbing out with ".." fail at
// opening. A missing value, or a folder in its place, fails at reading.
const StringValueCase kStringValueCases[] = {
    {"a string", "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType", "sz:Client", kKey,
     "InstallationType", "Client", ""},
    {"one trailing line feed is not part of it",
     "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType", "sz:Server Core\n", kKey,
     "InstallationType", "Server Core", ""},
    {"one final CRLF, as a Windows editor ends a line, is not part of it",
     "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType", "sz:Server Core\r\n", kKey,
     "InstallationType", "Server Core", ""},
    {"only one final line break goes", "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType",
     "sz:Server Core\r\n\r\n", kKey, "InstallationType", "Server Core\r\n", ""},
    {"a carriage return without a line feed stays",
     "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType", "sz:Server Core\r", kKey,
     "InstallationType", "Server Core\r", ""},
    {"the text ends at the first NUL", "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType",
     std::string_view("sz:Client\0junk", 14), kKey, "InstallationType", "Client", ""},
    {"an empty string", "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType", "sz:", kKey,
     "InstallationType", "", ""},
    {"an expandable string is not expanded", "SOFTWARE/Microsoft/Windows NT/CurrentVersion/PathName",
     "expand_sz:%SystemRoot%", kKey, "PathName", "%SystemRoot%", ""},
    {"key and value names ignore letter case",
     "software/microsoft/windows nt/currentversion/installationtype", "sz:Client", kKey, "InstallationType",
     "Client", ""},
    {"a missing value", "SOFTWARE/Microsoft/Windows NT/CurrentVersion/CurrentBuild", "sz:22631", kKey,
     "InstallationType", std::nullopt, "failed to get registry value: reason=No such file or directory"},
    {"a folder is no value", "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType/x", "sz:Client",
     kKey, "InstallationType", std::nullopt,
     "failed to get registry value: reason=No such file or directory"},
    {"a number", "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType", "dword:1", kKey,
     "InstallationType", std::nullopt, "failed to get registry value: reason=unexpected key value type"},
    {"a type this reader does not know", "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType",
     "multi_sz:a", kKey, "InstallationType", std::nullopt,
     "failed to get registry value: reason=unexpected key value type"},
    {"a file without a type tag", "SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType", "Client",
     kKey, "InstallationType", std::nullopt,
     "failed to get registry value: reason=malformed value file: no type tag"},
    {"a missing key", "SOFTWARE/Microsoft/InstallationType", "sz:Client", kKey, "InstallationType",
     std::nullopt, "failed to open registry key: No such file or directory"},
    {"a key path that leaves the root", "SOFTWARE/Microsoft/InstallationType", "sz:Client", R"(..\SOFTWARE)",
     "InstallationType", std::nullopt, "failed to open registry key: No such file or directory"},
};

// Each case gets its own TempFolder, so files written for one case cannot satisfy the lookup in
// another.
TEST(WindowsRegistry, GetStringValueReadsStringsAndRefusesTheRest) {
  for (const auto& c : kStringValueCases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    root.Write(c.file, c.content);
    // The store reads from the folder only when queried, so it is created after the file has been
    // written.
    const FileRegistryStore store(root.path());

    const Result<std::string> value = WindowsRegistry(store).GetStringValue(c.key, c.value_name);

    if (c.text) {
      // ASSERT stops the case before Value() is read from a failed result. The streamed error text
      // shows why the lookup failed.
      ASSERT_TRUE(value.Ok()) << value.Err().Text();
      EXPECT_EQ(value.Value(), *c.text);
    } else {
      ASSERT_FALSE(value.Ok());
      EXPECT_EQ(value.Err().Text(), c.error);
    }
  }
}

// Bounds: 4294967295 is the largest 32-bit unsigned value and is accepted, while one more
// overflows and is refused. "-1" and an empty number are also refused. Hex "0x7d" is 7*16+13 =
// 125. A trailing LF or CRLF is tolerated, as for strings.
TEST(FileRegistryStore, ParsesDwordsInDecimalAndHexadecimal) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"dword:125", 125},
      {"dword:0x7d\n", 125},
      {"dword:0x7d\r\n", 125},
      {"dword:4294967295", 4294967295u},
      {"dword:4294967296", std::nullopt},
      {"dword:-1", std::nullopt},
      {"dword:", std::nullopt},
  };
  for (const auto& [content, number] : cases) {
    SCOPED_TRACE(content);
    const Result<RegistryValue> value = ParseRegistryValue(content);
    // Success must match whether a number is expected, so Value() is only read when the parse
    // succeeded.
    ASSERT_EQ(value.Ok(), number.has_value());
    if (number) {
      EXPECT_EQ(value.Value().type, RegistryValueType::Dword);
      EXPECT_EQ(value.Value().number, *number);
    }
  }
}

TEST(FileRegistryStore, AMissingRootHasNoKeys) {
  const FileRegistryStore store("/nonexistent/velmora/registry");
  const auto key = store.OpenKey(kKey);
  ASSERT_FALSE(key.Ok());
  // The store reports the bare system error text. The "failed to open registry key: " prefix seen
  // in the table is added by WindowsRegistry.
  EXPECT_EQ(key.Err().Text(), "No such file or directory");
}

}  // namespace
}  // namespace watchdog
