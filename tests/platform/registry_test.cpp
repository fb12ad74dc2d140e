#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry_linux.h"
#include "support/registry_tree.h"
#include "support/registry_waiter.h"

namespace corvane::platform {
namespace {

using testing::RegistryTree;
using testing::RegistryWaiter;
using testing::sleeping_waiter;

constexpr auto kKey = R"(SOFTWARE\Microsoft\Accessibility)";

// The current user's kKey, opened for change notification; null on failure.
std::shared_ptr<RegistryKey> open_for_notification(const RegistryTree& tree) {
  auto key = tree.registry()->open(Hive::current_user, kKey, KeyAccess::notify);
  if (!key) {
    ADD_FAILURE() << key.error().long_form();
    return nullptr;
  }
  return std::move(key).value();
}

std::optional<std::uint32_t> text_scale(const RegistryKey& key) {
  const auto value = key.read("TextScaleFactor");
  if (!value || !*value) return std::nullopt;
  return (*value)->dword();
}

struct ParseCase {
  std::string_view name;
  std::string_view content;
  std::optional<RegistryValue> value;  // nothing: malformed
};

const ParseCase kParseCases[] = {
    {"decimal DWORD", "dword:125", RegistryValue{125U}},
    {"DWORD with one newline, as echo writes it", "dword:0\n", RegistryValue{0U}},
    {"largest DWORD", "dword:4294967295", RegistryValue{4294967295U}},
    {"hexadecimal DWORD", "dword:0xFA", RegistryValue{250U}},
    {"DWORD beyond 32 bits", "dword:4294967296", std::nullopt},
    {"hexadecimal DWORD beyond 32 bits", "dword:0x100000000", std::nullopt},
    {"negative DWORD", "dword:-1", std::nullopt},
    {"DWORD with trailing text", "dword:12 ", std::nullopt},
    {"DWORD with two newlines", "dword:1\n\n", std::nullopt},
    {"empty DWORD", "dword:", std::nullopt},
    {"bare hexadecimal prefix", "dword:0x", std::nullopt},
    {"string", "sz:Server Core", RegistryValue{std::string("Server Core")}},
    {"string keeps all but one final newline", "sz:a:b\n\n", RegistryValue{std::string("a:b\n")}},
    {"empty string", "sz:", RegistryValue{std::string()}},
    {"another type is reported by its tag", "qword:5", RegistryValue{OtherTypeValue{"qword"}}},
    {"no type tag", "125", std::nullopt},
    {"empty file", "", std::nullopt},
    {"tag in capitals", "DWORD:1", std::nullopt},
};

TEST(RegistryValueFormat, DecodesTypedValues) {
  for (const auto& c : kParseCases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_registry_value(c.content);
    ASSERT_EQ(parsed.ok(), c.value.has_value()) << (parsed ? "" : parsed.error().text());
    if (c.value) {
      EXPECT_EQ(*parsed, *c.value);
    }
  }
}

TEST(FileRegistry, TellsMissingKeyFromMissingValue) {
  RegistryTree tree;
  tree.write(Hive::current_user, kKey, "TextScaleFactor", "dword:125");
  tree.key(Hive::current_user, R"(SOFTWARE\Microsoft\Accessibility\Keyboard)");
  const auto registry = tree.registry();

  const auto found = registry->read(Hive::current_user, kKey, "TextScaleFactor");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->dword(), 125U);

  const auto no_value = registry->read(Hive::current_user, kKey, "Other");
  ASSERT_TRUE(no_value) << no_value.error().text();
  EXPECT_FALSE(*no_value);

  const auto subkey_is_no_value = registry->read(Hive::current_user, kKey, "Keyboard");
  ASSERT_TRUE(subkey_is_no_value);
  EXPECT_FALSE(*subkey_is_no_value);

  const auto no_key = registry->read(Hive::current_user, R"(SOFTWARE\Elsewhere)", "TextScaleFactor");
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().text(), R"(registry key "SOFTWARE\Elsewhere" not found)");

  const auto other_hive = registry->read(Hive::machine, kKey, "TextScaleFactor");
  EXPECT_FALSE(other_hive);
}

TEST(FileRegistry, MatchesKeysAndValuesWithoutRegardToCase) {
  RegistryTree tree;
  tree.write(Hive::machine, R"(Software\Microsoft\Windows NT\CurrentVersion)", "InstallationType",
             "sz:Client");
  const auto value = tree.registry()->read(Hive::machine, R"(SOFTWARE\MICROSOFT\windows nt\currentversion)",
                                           "installationtype");
  ASSERT_TRUE(value && *value);
  EXPECT_EQ((*value)->data, (RegistryValue{std::string("Client")}.data));
}

TEST(FileRegistry, ReportsUnreadableValuesAndRefusesPathsOutsideTheHive) {
  RegistryTree tree;
  tree.write(Hive::current_user, kKey, "Broken", "125");
  tree.write(Hive::machine, "Secret", "Value", "sz:machine");
  const auto registry = tree.registry();

  const auto broken = registry->read(Hive::current_user, kKey, "Broken");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().long_form(),
            "malformed registry value \"Broken\"\n\nCaused by:\n    expected a type tag and a colon");

  for (const auto* path : {R"(..\machine\Secret)", R"(SOFTWARE\\Microsoft)", R"(\SOFTWARE)", "a/b"}) {
    SCOPED_TRACE(path);
    const auto refused = registry->open(Hive::current_user, path, KeyAccess::read);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), fmt::format("invalid registry key path \"{}\"", path));
  }
  for (const auto* name : {"", ".Broken.tmp", "../Broken"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(registry->read(Hive::current_user, kKey, name));
  }
}

// Changes a key's folder, as a writer or an unrelated tool would.
struct ChangeCase {
  std::string_view name;
  std::function<void(const std::filesystem::path& key)> change;
  bool wakes;
};

void write_in_place(const std::filesystem::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

const ChangeCase kChangeCases[] = {
    {"value renamed into place",
     [](const auto& key) {
       write_in_place(key / ".Other.tmp", "dword:1");
       std::filesystem::rename(key / ".Other.tmp", key / "Other");
     },
     true},
    {"value overwritten in place",
     [](const auto& key) { write_in_place(key / "TextScaleFactor", "dword:150"); }, true},
    {"value created in place", [](const auto& key) { write_in_place(key / "New", "dword:1"); }, true},
    {"symbolic link created in place",
     [](const auto& key) { std::filesystem::create_symlink("TextScaleFactor", key / "Linked"); }, true},
    {"hard link created in place",
     [](const auto& key) { std::filesystem::create_hard_link(key / "TextScaleFactor", key / "Linked"); },
     true},
    {"named pipe created in place",
     [](const auto& key) { ASSERT_EQ(::mkfifo((key / "Piped").c_str(), 0600), 0); }, true},
    {"value deleted", [](const auto& key) { std::filesystem::remove(key / "TextScaleFactor"); }, true},
    {"value renamed away",
     [](const auto& key) { std::filesystem::rename(key / "TextScaleFactor", key / "Old"); }, true},
    {"temporary file left behind", [](const auto& key) { write_in_place(key / ".Other.tmp", "dword:1"); },
     false},
    {"subkey created", [](const auto& key) { std::filesystem::create_directory(key / "Keyboard"); }, false},
    {"value of a subkey written",
     [](const auto& key) {
       std::filesystem::create_directory(key / "Keyboard");
       write_in_place(key / "Keyboard" / "Delay", "dword:1");
     },
     false},
};

// A change ends the wait that follows it; after it, a wait sleeps until the
// next change: a change reported twice, or one that should not be reported,
// shows as a wait that does not sleep.
TEST(FileRegistry, OneChangeOfTheKeysValuesEndsExactlyOneWait) {
  for (const auto& c : kChangeCases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    tree.write(Hive::current_user, kKey, "TextScaleFactor", "dword:125");
    const auto folder = tree.key(Hive::current_user, kKey);
    const auto key = open_for_notification(tree);
    ASSERT_TRUE(key);

    c.change(folder);
    if (c.wakes) {
      EXPECT_TRUE(RegistryWaiter(key).reports_a_change());
    }
    RegistryWaiter after(key);
    EXPECT_TRUE(after.sleeps());
    tree.write(Hive::current_user, kKey, "Next", "dword:1");
    EXPECT_TRUE(after.reports_a_change());
  }
}

// A writer creates its file empty and fills it before closing: the value is
// one change, reported once it is written, never the empty file before it.
TEST(FileRegistry, AValueBeingWrittenIsNoChangeUntilItsWriterClosesIt) {
  RegistryTree tree;
  tree.write(Hive::current_user, kKey, "TextScaleFactor", "dword:125");
  const auto folder = tree.key(Hive::current_user, kKey);
  const auto key = open_for_notification(tree);
  ASSERT_TRUE(key);

  std::ofstream writer(folder / "New", std::ios::binary);
  writer << "dword:1" << std::flush;
  RegistryWaiter waiter(key);
  EXPECT_TRUE(waiter.sleeps()) << "the empty file was reported as a change";
  writer.close();
  EXPECT_TRUE(waiter.reports_a_change());
}

TEST(FileRegistry, WaitBlocksUntilAValueChangesAndLosesNoChangeBetweenWaits) {
  RegistryTree tree;
  tree.write(Hive::current_user, kKey, "TextScaleFactor", "dword:100");
  auto key = tree.registry()->open(Hive::current_user, kKey, KeyAccess::notify);
  ASSERT_TRUE(key);

  auto waiting = std::async(std::launch::async, [&] { return key.value()->wait_for_change(); });
  tree.write(Hive::current_user, kKey, "TextScaleFactor", "dword:125");
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(waiting.get());

  tree.write(Hive::current_user, kKey, "TextScaleFactor", "dword:150");
  EXPECT_TRUE(key.value()->wait_for_change());
}

struct AwaitedKeyCase {
  std::string_view name;
  std::function<void(const RegistryTree&)> before_open;  // what exists when the key is opened
  std::string_view created_as;                           // the key's path as its writer spells it
};

const AwaitedKeyCase kAwaitedKeyCases[] = {
    {"no folder for the hive yet", [](const RegistryTree&) {}, kKey},
    {"only the other hive's folder", [](const RegistryTree& tree) { tree.key(Hive::machine, "SOFTWARE"); },
     kKey},
    {"all but the key",
     [](const RegistryTree& tree) { tree.key(Hive::current_user, R"(SOFTWARE\Microsoft)"); }, kKey},
    {"the key appears spelled in lower case",
     [](const RegistryTree& tree) { tree.key(Hive::current_user, "software"); },
     R"(software\microsoft\accessibility)"},
};

// A fresh profile has no folder for the key until its first value is written:
// opened for change notification, the key waits for it, and its appearance is
// the first change.
TEST(FileRegistry, AKeyWithoutAFolderYetIsWatchedUntilItAppears) {
  for (const auto& c : kAwaitedKeyCases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    c.before_open(tree);
    auto key = tree.registry()->open(Hive::current_user, kKey, KeyAccess::notify);
    ASSERT_TRUE(key) << key.error().long_form();
    const auto before = key.value()->read("TextScaleFactor");
    ASSERT_TRUE(before);
    EXPECT_FALSE(*before);
    EXPECT_FALSE(tree.registry()->open(Hive::current_user, kKey, KeyAccess::read));

    auto waiting = std::async(std::launch::async, [&] { return key.value()->wait_for_change(); });
    tree.write(Hive::current_user, c.created_as, "TextScaleFactor", "dword:150");
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto appeared = waiting.get();
    EXPECT_TRUE(appeared) << appeared.error().long_form();
    const auto after = key.value()->read("TextScaleFactor");
    ASSERT_TRUE(after && *after);
    EXPECT_EQ((*after)->dword(), 150U);

    // From now on it is the key's own folder that is watched.
    tree.write(Hive::current_user, c.created_as, "TextScaleFactor", "dword:175");
    EXPECT_TRUE(key.value()->wait_for_change());
  }
}

// The waiter watches a folder above the key when that folder goes away and
// comes back at once, in every other round while another program holds it
// open; elsewhere in the path another folder appears: none of it is the key,
// and the key's appearance afterwards ends the wait.
TEST(FileRegistry, AnAwaitedKeyFollowsItsFoldersAsTheyAppearAndVanish) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    RegistryTree tree;
    tree.key(Hive::current_user, R"(SOFTWARE\Microsoft)");
    const auto key = open_for_notification(tree);
    ASSERT_TRUE(key);
    const auto software = tree.roots().current_user / "SOFTWARE";
    const auto holder =
        round % 2 == 0 ? ::open((software / "Microsoft").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    const auto waiter = sleeping_waiter(key);
    ASSERT_TRUE(waiter);
    std::filesystem::remove_all(software);
    tree.key(Hive::current_user, R"(SOFTWARE\Microsoft\Accessibility2)");
    tree.key(Hive::current_user, R"(SOFTWARE\Other)");
    if (holder >= 0) ::close(holder);
    EXPECT_FALSE(waiter->outcome_within(std::chrono::milliseconds(round == 0 ? 200 : 20)));
    tree.write(Hive::current_user, kKey, "TextScaleFactor", "dword:150");
    ASSERT_TRUE(waiter->reports_a_change());
    EXPECT_EQ(text_scale(*key), 150U);
  }
}

// How the key is taken away in one round and made again with a value, as
// users, tools and profile restores do it.
struct RemakeCase {
  std::string_view name;
  std::function<void(const RegistryTree&, std::uint32_t round)> take_away;
  std::function<void(const RegistryTree&, std::uint32_t value)> make_again;
  bool held_open = false;  // another program holds the key's folder open meanwhile
};

void write_key(const RegistryTree& tree, std::uint32_t value) {
  tree.write(Hive::current_user, kKey, "TextScaleFactor", fmt::format("dword:{}", value));
}

std::filesystem::path user_folder(const RegistryTree& tree, std::string_view relative) {
  return tree.roots().current_user / relative;
}

void move_away(const std::filesystem::path& folder, std::uint32_t round) {
  std::filesystem::rename(folder, folder.parent_path() / fmt::format("Moved{}", round));
}

const RemakeCase kRemakeCases[] = {
    {"the key's folder deleted, made again",
     [](const auto& tree, std::uint32_t) {
       std::filesystem::remove_all(user_folder(tree, "SOFTWARE/Microsoft/Accessibility"));
     },
     write_key},
    {"the key's folder deleted while another program holds it open, made again",
     [](const auto& tree, std::uint32_t) {
       std::filesystem::remove_all(user_folder(tree, "SOFTWARE/Microsoft/Accessibility"));
     },
     write_key, true},
    {"a folder above the key deleted, made again",
     [](const auto& tree, std::uint32_t) {
       std::filesystem::remove_all(user_folder(tree, "SOFTWARE/Microsoft"));
     },
     write_key},
    {"the key's folder moved away, made again",
     [](const auto& tree, std::uint32_t round) {
       move_away(user_folder(tree, "SOFTWARE/Microsoft/Accessibility"), round);
     },
     write_key},
    {"the key's folder moved away, another moved in",
     [](const auto& tree, std::uint32_t round) {
       move_away(user_folder(tree, "SOFTWARE/Microsoft/Accessibility"), round);
     },
     [](const auto& tree, std::uint32_t value) {
       const auto incoming = tree.roots().current_user.parent_path() / "incoming";
       std::filesystem::create_directory(incoming);
       std::ofstream(incoming / "TextScaleFactor") << fmt::format("dword:{}", value);
       std::filesystem::rename(incoming, user_folder(tree, "SOFTWARE/Microsoft/Accessibility"));
     }},
    {"a folder above the key moved away, made again",
     [](const auto& tree, std::uint32_t round) { move_away(user_folder(tree, "SOFTWARE"), round); },
     write_key},
    {"the hive's folder moved away, made again",
     [](const auto& tree, std::uint32_t round) { move_away(tree.roots().current_user, round); }, write_key},
};

// Every round: the key is taken away (its values go with it), made again,
// then changed in place; a wait that sleeps before each step is ended by it.
void follow_through_rounds(const RemakeCase& c) {
  RegistryTree tree;
  write_key(tree, 150);
  const auto key = open_for_notification(tree);
  ASSERT_TRUE(key);
  for (std::uint32_t round = 0; round < 40; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    const auto holder = c.held_open ? ::open(user_folder(tree, "SOFTWARE/Microsoft/Accessibility").c_str(),
                                             O_PATH | O_DIRECTORY | O_CLOEXEC)
                                    : -1;
    auto waiter = sleeping_waiter(key);
    ASSERT_TRUE(waiter);
    c.take_away(tree, round);
    ASSERT_TRUE(waiter->reports_a_change()) << "taking the key away was not seen";
    EXPECT_EQ(text_scale(*key), std::nullopt);

    waiter = sleeping_waiter(key);
    ASSERT_TRUE(waiter);
    c.make_again(tree, 200 + round);
    ASSERT_TRUE(waiter->reports_a_change()) << "the key made again was not seen";
    EXPECT_EQ(text_scale(*key), 200U + round);
    if (holder >= 0) ::close(holder);

    waiter = sleeping_waiter(key);
    ASSERT_TRUE(waiter);
    write_key(tree, 125);
    ASSERT_TRUE(waiter->reports_a_change()) << "a change of the key made again was not seen";
    EXPECT_EQ(text_scale(*key), 125U);
  }
}

TEST(FileRegistry, AKeyIsFollowedThroughItsFoldersDeletedMovedAndMadeAgain) {
  for (const auto& c : kRemakeCases) {
    SCOPED_TRACE(c.name);
    follow_through_rounds(c);
  }
}

// Reads the key after every wait, as the text-scale watcher does, on a thread
// of its own that a wait stuck for good leaves behind.
class ReadingFollower {
 public:
  explicit ReadingFollower(std::shared_ptr<RegistryKey> key) {
    std::thread([key = std::move(key), state = state_] {
      while (!state->stop && key->wait_for_change()) {
        const auto value = text_scale(*key);
        const std::lock_guard lock(state->mutex);
        state->seen = value;
        state->changed.notify_all();
      }
    }).detach();
  }
  ~ReadingFollower() { state_->stop = true; }

  // True once a read after a wait gives `value`.
  bool sees(std::optional<std::uint32_t> value) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->seen == value; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::uint32_t> seen;
    std::atomic<bool> stop = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Deleted and made again as fast as the reader follows: a key that comes and
// goes between the reader's look and the waiter's is a change all the same.
TEST(FileRegistry, AReaderFollowsAKeyDeletedAndMadeAgainAsFastAsItCan) {
  RegistryTree tree;
  write_key(tree, 100);
  const auto key = open_for_notification(tree);
  ASSERT_TRUE(key);
  ReadingFollower follower(key);
  const auto folder = user_folder(tree, "SOFTWARE/Microsoft/Accessibility");
  for (std::uint32_t round = 0; round < 300; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(follower.sees(std::nullopt));
    write_key(tree, 101 + round);
    ASSERT_TRUE(follower.sees(101 + round));
  }
}

// The watcher runs idle on every desktop: changes beside the key, in its
// subkeys and in the other hive never wake it.
TEST(FileRegistry, AWaitSleepsThroughChangesOutsideTheKey) {
  RegistryTree tree;
  write_key(tree, 150);
  tree.key(Hive::current_user, R"(SOFTWARE\Microsoft\Accessibility\Keyboard)");
  tree.key(Hive::current_user, R"(SOFTWARE\Microsoft\Other)");
  tree.key(Hive::machine, kKey);
  const auto key = open_for_notification(tree);
  ASSERT_TRUE(key);

  const auto waiter = sleeping_waiter(key);
  ASSERT_TRUE(waiter);
  const auto wake_ups = waiter->wake_ups();
  for (int round = 0; round < 20; ++round) {
    tree.write(Hive::current_user, R"(SOFTWARE\Microsoft\Other)", "Value", fmt::format("dword:{}", round));
    tree.write(Hive::current_user, R"(SOFTWARE\Microsoft\Accessibility\Keyboard)", "Delay", "dword:1");
    tree.write(Hive::machine, kKey, "TextScaleFactor", fmt::format("dword:{}", 100 + round));
  }
  EXPECT_FALSE(waiter->outcome_within(std::chrono::milliseconds(100)));
  EXPECT_EQ(waiter->wake_ups(), wake_ups);
  write_key(tree, 175);
  EXPECT_TRUE(waiter->reports_a_change());
}

// How a link on the key's path is changed, as dotfile managers and users do
// it. The folder that holds the hive's folder is a link "velmora" into a
// profile, "dot/velmora", in whose "registry" the key is at 150.
struct LinkCase {
  std::string_view name;
  std::function<void(const std::filesystem::path& root)> change;
  std::string_view old_key;  // where the key was read before, no longer on its path
};

constexpr auto kKeyFolder = "registry/SOFTWARE/Microsoft/Accessibility";

// Points `link` at `target` in one step, as `ln -sfn` does.
void repoint(const std::filesystem::path& link, const std::filesystem::path& target) {
  const auto temporary = link.parent_path() / ".link.tmp";
  std::filesystem::create_symlink(target, temporary);
  std::filesystem::rename(temporary, link);
}

// A profile `name`, whose key holds `value`.
void make_profile(const std::filesystem::path& root, std::string_view name, std::uint32_t value) {
  const auto key = root / name / "velmora" / kKeyFolder;
  std::filesystem::create_directories(key);
  std::ofstream(key / "TextScaleFactor") << fmt::format("dword:{}", value);
}

const LinkCase kLinkCases[] = {
    {"the target moved away and a copy put in its place",
     [](const auto& root) {
       std::filesystem::rename(root / "dot", root / "dot.old");
       std::filesystem::copy(root / "dot.old", root / "dot", std::filesystem::copy_options::recursive);
     },
     "dot.old/velmora/registry/SOFTWARE/Microsoft/Accessibility"},
    {"re-pointed to another profile",
     [](const auto& root) {
       make_profile(root, "other", 150);
       repoint(root / "velmora", "other/velmora");
     },
     "dot/velmora/registry/SOFTWARE/Microsoft/Accessibility"},
    {"re-pointed by an absolute path",
     [](const auto& root) {
       make_profile(root, "other", 150);
       repoint(root / "velmora", root / "other/velmora");
     },
     "dot/velmora/registry/SOFTWARE/Microsoft/Accessibility"},
    {"the key's own folder a link, re-pointed",
     [](const auto& root) {
       const auto microsoft = root / "dot/velmora/registry/SOFTWARE/Microsoft";
       std::filesystem::rename(microsoft / "Accessibility", microsoft / "Old");
       std::filesystem::create_symlink("Old", microsoft / "Accessibility");
       make_profile(root, "other", 150);
       repoint(microsoft / "Accessibility", root / "other/velmora" / kKeyFolder);
     },
     "dot/velmora/registry/SOFTWARE/Microsoft/Old"},
};

// The key is followed as a reader finds it now: the change of a link on its
// path is a change of the key, the next value is the one the new target
// holds, and the old target is no longer watched.
TEST(FileRegistry, AKeyIsFollowedThroughLinksOnItsPathAsTheyChange) {
  for (const auto& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    const RegistryTree tree;
    const auto& root = tree.root();
    make_profile(root, "dot", 150);
    std::filesystem::create_symlink("dot/velmora", root / "velmora");
    const FileRegistry registry({root / "machine", root / "velmora/registry"});
    auto opened = registry.open(Hive::current_user, kKey, KeyAccess::notify);
    ASSERT_TRUE(opened) << opened.error().long_form();
    const std::shared_ptr<RegistryKey> key = std::move(opened).value();
    ASSERT_EQ(text_scale(*key), 150U);

    auto waiter = sleeping_waiter(key);
    ASSERT_TRUE(waiter);
    c.change(root);
    ASSERT_TRUE(waiter->reports_a_change()) << "the link's change was not seen";

    waiter = sleeping_waiter(key);
    ASSERT_TRUE(waiter);
    std::ofstream(root / c.old_key / "TextScaleFactor") << "dword:175";
    EXPECT_FALSE(waiter->outcome_within(std::chrono::milliseconds(200))) << "the old target is still watched";
    // Written through the link, as the writer finds the key now.
    std::ofstream(root / "velmora" / kKeyFolder / "TextScaleFactor") << "dword:200";
    ASSERT_TRUE(waiter->reports_a_change()) << "a change in the new target was not seen";
    EXPECT_EQ(text_scale(*key), 200U);
  }
}

// Root reads every folder: a test of unreadable folders drops to an
// unprivileged user (the process's effective one) while it runs.
class Unprivileged {
 public:
  Unprivileged() {
    if (::geteuid() != 0) return;
    dropped_ = ::setresuid(static_cast<uid_t>(-1), kNobody, static_cast<uid_t>(-1)) == 0;
    EXPECT_TRUE(dropped_) << "setresuid: " << std::strerror(errno);
    // A changed user makes the process undumpable, which hides its threads'
    // states in /proc from the waiters.
    ::prctl(PR_SET_DUMPABLE, 1);
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;
  ~Unprivileged() {
    if (dropped_) {
      EXPECT_EQ(::setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)), 0);
    }
  }

 private:
  static constexpr uid_t kNobody = 65534;
  bool dropped_ = false;
};

// What a key opened for change notification reported as stopping it.
class TroubleLog {
 public:
  void watch(RegistryKey& key) {
    key.on_trouble([this](const Error& error) {
      const std::lock_guard lock(mutex_);
      reports_.push_back(error.long_form());
    });
  }
  std::vector<std::string> reports() const {
    const std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> reports_;
};

constexpr auto kRetryPeriod = std::chrono::milliseconds(50);

// A wait that cannot follow the key's path goes on through several looks at
// it, and its trouble is reported once.
bool goes_on_and_reports_once(RegistryWaiter& waiter, const TroubleLog& trouble) {
  EXPECT_FALSE(waiter.outcome_within(kRetryPeriod * 6));
  EXPECT_EQ(trouble.reports().size(), 1U);
  return trouble.reports().size() == 1;
}

// Once the way is clear, the next change is seen and read.
void expect_next_change_seen(const RegistryTree& tree, const std::shared_ptr<RegistryKey>& key,
                             std::uint32_t value) {
  auto waiter = sleeping_waiter(key);
  ASSERT_TRUE(waiter);
  write_key(tree, value);
  ASSERT_TRUE(waiter->reports_a_change());
  EXPECT_EQ(text_scale(*key), value);
}

// Folders on the key's path that the user may not read, as a root script
// with umask 077 leaves them until it hands them over.
struct UnreadableCase {
  std::string_view name;
  bool unreadable_when_opened;
};

const UnreadableCase kUnreadableCases[] = {
    {"unreadable when the key is opened", true},
    {"moved in unreadable while the key is awaited", false},
};

TEST(FileRegistry, AWaitGoesOnThroughAFolderOfThePathThatCannotBeReadUntilItCan) {
  for (const auto& c : kUnreadableCases) {
    SCOPED_TRACE(c.name);
    const Unprivileged unprivileged;
    RegistryTree tree;
    const auto software = tree.roots().current_user / "SOFTWARE";
    const auto incoming = tree.roots().current_user / ".incoming";
    write_key(tree, 300);
    if (c.unreadable_when_opened) {
      ASSERT_EQ(::chmod(software.c_str(), 0), 0);
    } else {
      std::filesystem::rename(software, incoming);
      ASSERT_EQ(::chmod(incoming.c_str(), 0), 0);
    }
    auto opened = tree.registry(kRetryPeriod)->open(Hive::current_user, kKey, KeyAccess::notify);
    ASSERT_TRUE(opened) << opened.error().long_form();
    const std::shared_ptr<RegistryKey> key = std::move(opened).value();
    TroubleLog trouble;
    trouble.watch(*key);

    if (!c.unreadable_when_opened) {
      auto waiter = sleeping_waiter(key);
      ASSERT_TRUE(waiter);
      std::filesystem::rename(incoming, software);
      const auto moved_in = waiter->outcome_within(std::chrono::seconds(10));
      ASSERT_TRUE(moved_in);
      ASSERT_TRUE(*moved_in) << moved_in->error().long_form();
    }
    RegistryWaiter waiter(key);
    ASSERT_TRUE(goes_on_and_reports_once(waiter, trouble));
    EXPECT_EQ(
        trouble.reports()[0],
        fmt::format("cannot follow the registry key's path at \"{}\"\n\nCaused by:\n    Permission denied",
                    software.string()));

    ASSERT_EQ(::chmod(software.c_str(), 0755), 0);
    ASSERT_TRUE(waiter.reports_a_change()) << "the folder made readable was not seen";
    EXPECT_EQ(text_scale(*key), 300U);
    expect_next_change_seen(tree, key, 325);
  }
}

// Runs `body` in a child process in a user namespace of its own, whose inotify
// watch limit the body may set; the child's test failures fail the test.
void in_own_user_namespace(const std::function<void()>& body) {
  const uid_t outside = ::geteuid();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWUSER) != 0) {
      ADD_FAILURE() << "unshare: " << std::strerror(errno);
    } else {
      std::ofstream(fmt::format("/proc/self/uid_map")) << fmt::format("0 {} 1\n", outside);
      body();
    }
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed (above)";
}

void limit_inotify_watches(int watches) {
  std::ofstream limit("/proc/sys/user/max_inotify_watches");
  limit << watches << std::flush;
  ASSERT_TRUE(limit) << "cannot set the inotify watch limit";
}

// All the user's inotify watches in use (as when an editor took them), the
// key then made: the wait goes on and follows the key once watches are free.
TEST(FileRegistry, AWaitGoesOnWhileNoWatchIsLeftAndFollowsTheKeyOnceOneIs) {
  in_own_user_namespace([] {
    RegistryTree tree;
    tree.key(Hive::current_user, R"(SOFTWARE\Microsoft)");
    auto opened = tree.registry(kRetryPeriod)->open(Hive::current_user, kKey, KeyAccess::notify);
    ASSERT_TRUE(opened) << opened.error().long_form();
    const std::shared_ptr<RegistryKey> key = std::move(opened).value();
    TroubleLog trouble;
    trouble.watch(*key);

    // The way so far: the folder above the hive's, the hive's, SOFTWARE, Microsoft.
    limit_inotify_watches(4);
    auto waiter = sleeping_waiter(key);
    ASSERT_TRUE(waiter);
    write_key(tree, 150);
    const auto appeared = waiter->outcome_within(std::chrono::seconds(10));
    ASSERT_TRUE(appeared);
    ASSERT_TRUE(*appeared) << appeared->error().long_form();

    RegistryWaiter next(key);
    ASSERT_TRUE(goes_on_and_reports_once(next, trouble));
    EXPECT_TRUE(trouble.reports()[0].ends_with("No space left on device")) << trouble.reports()[0];

    limit_inotify_watches(100);
    ASSERT_TRUE(next.reports_a_change()) << "the key was not followed once a watch was free";
    EXPECT_EQ(text_scale(*key), 150U);
    expect_next_change_seen(tree, key, 200);
  });
}

TEST(FileRegistry, AKeyThatCannotExistIsRefusedEvenForNotification) {
  RegistryTree tree;
  const auto refused =
      tree.registry()->open(Hive::current_user, R"(SOFTWARE\.hidden\Key)", KeyAccess::notify);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), R"(invalid registry key path "SOFTWARE\.hidden\Key")");
}

TEST(FileRegistry, WaitNeedsNotifyAccess) {
  RegistryTree tree;
  tree.key(Hive::current_user, kKey);
  auto key = tree.registry()->open(Hive::current_user, kKey, KeyAccess::read);
  ASSERT_TRUE(key);
  const auto waited = key.value()->wait_for_change();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().text(), "registry key not opened for change notification");
}

TEST(FileRegistry, SystemRootsAreUnderEtcAndTheUsersConfig) {
  const auto roots = system_registry_roots("/home/ada");
  EXPECT_EQ(roots.machine, "/etc/velmora/registry");
  EXPECT_EQ(roots.current_user, "/home/ada/.config/velmora/registry");
}

}  // namespace
}  // namespace corvane::platform
