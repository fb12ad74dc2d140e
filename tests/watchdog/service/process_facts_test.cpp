/*
 * Tests whether the process counts as a systemd service. ProcessFacts holds the parent's name and
 * the INVOCATION_ID and NOTIFY_SOCKET values, and RunsAsService decides from them alone.
 * ReadProcessFacts fills ProcessFacts from a proc-style folder and an injected environment lookup.
 * StartUp turns the answer into the Interactive flag, or ends the process when no answer could be
 * had.
 */
#include "service/process_facts.h"

#include <gtest/gtest.h>

#include <map>

#include "service/service.h"
#include "temp_folder.h"

namespace watchdog::testing {
namespace {

struct FactsCase {
  std::string name;
  // nullopt means the parent process could not be found.
  std::optional<std::string> parent;
  std::string invocationID;
  std::string notifySocket;
  bool service;
};

// The table expects true only when the parent is named exactly "systemd", with case counting, and
// at least one of the two variables is non-empty. Inherited variables under another parent do not
// count.
const FactsCase kFactsCases[] = {
    {"unit of Type=notify", "systemd", "4f6c", "/run/systemd/notify", true},
    {"unit of another type", "systemd", "4f6c", "", true},
    {"status socket alone", "systemd", "", "/run/systemd/notify", true},
    {"started by systemd without a unit's variables", "systemd", "", "", false},
    {"console child of a service inherits the variables", "bash", "4f6c", "/run/systemd/notify", false},
    {"a name differing in case is another program", "Systemd", "4f6c", "", false},
    {"parent not found", std::nullopt, "4f6c", "/run/systemd/notify", false},
    {"console", "bash", "", "", false},
};

TEST(RunsAsService, ParentIsTheServiceManagerAndAUnitsVariablesAreSet) {
  for (const auto& c : kFactsCases) {
    SCOPED_TRACE(c.name);
    service::ProcessFacts facts;
    facts.parentName = c.parent;
    facts.invocationID = c.invocationID;
    facts.notifySocket = c.notifySocket;
    EXPECT_EQ(service::RunsAsService(facts), c.service);
  }
}

// A process list with this process ("self") and the given processes' names.
class FakeProcessList {
 public:
  // Files mirror /proc. "self/stat" describes this process, and each "<pid>/comm" holds the name
  // with a trailing newline, which the reader must strip.
  explicit FakeProcessList(const std::map<long, std::string>& names) {
    folder_.Write("self/stat", "1 (watchdog) S 42");
    for (const auto& [pid, name] : names) folder_.Write(std::to_string(pid) + "/comm", name + "\n");
  }
  const std::filesystem::path& root() const { return folder_.path(); }

 private:
  TempFolder folder_;
};

// Shaped like getenv: nullptr for unset names.
const char* unitEnvironment(const char* name) {
  if (std::string_view(name) == "INVOCATION_ID") return "4f6c";
  if (std::string_view(name) == "NOTIFY_SOCKET") return "/run/systemd/notify";
  return nullptr;
}

const char* emptyEnvironment(const char*) {
  return nullptr;
}

TEST(ReadProcessFacts, ReadsTheParentsNameAndTheUnitsVariables) {
  FakeProcessList list({{1, "systemd"}, {77, "bash"}});

  // The parent pid is passed in, so the name comes from "<root>/1/comm".
  auto underSystemd = service::ReadProcessFacts(list.root(), 1, unitEnvironment);
  ASSERT_TRUE(underSystemd.Ok()) << underSystemd.Err().Text();
  EXPECT_EQ(underSystemd.Value().parentName, "systemd");
  EXPECT_EQ(underSystemd.Value().invocationID, "4f6c");
  EXPECT_EQ(underSystemd.Value().notifySocket, "/run/systemd/notify");
  EXPECT_TRUE(service::RunsAsService(underSystemd.Value()));

  auto fromShell = service::ReadProcessFacts(list.root(), 77, emptyEnvironment);
  ASSERT_TRUE(fromShell.Ok());
  EXPECT_EQ(fromShell.Value().parentName, "bash");
  EXPECT_FALSE(service::RunsAsService(fromShell.Value()));
}

TEST(ReadProcessFacts, AParentThatIsGoneOrNoneIsNotFound) {
  FakeProcessList list({{1, "systemd"}});
  // Neither 0 nor 4242 has a comm file, yet reading succeeds, with the parent reported as not
  // found rather than as an error.
  for (const long parent : {0L, 4242L}) {
    SCOPED_TRACE(parent);
    auto facts = service::ReadProcessFacts(list.root(), parent, unitEnvironment);
    ASSERT_TRUE(facts.Ok());
    EXPECT_EQ(facts.Value().parentName, std::nullopt);
  }
}

TEST(ReadProcessFacts, FailsWhenTheProcessListCannotBeRead) {
  TempFolder unmounted;
  // A root without "self" fails with a message naming that path.
  auto noList = service::ReadProcessFacts(unmounted.path(), 1, emptyEnvironment);
  ASSERT_FALSE(noList.Ok());
  EXPECT_EQ(noList.Err().Text(), "failed to read the process list: " + (unmounted.path() / "self").string() +
                                     ": No such file or directory");

  FakeProcessList list({});
  // A comm that is a directory exists but cannot be read, so this is an error and not "not found".
  std::filesystem::create_directories(list.root() / "9" / "comm");
  auto unreadable = service::ReadProcessFacts(list.root(), 9, emptyEnvironment);
  ASSERT_FALSE(unreadable.Ok());
  EXPECT_EQ(unreadable.Err().Text(),
            "failed to read " + (list.root() / "9" / "comm").string() + ": Is a directory");
}

TEST(ReadProcessFacts, ThisProcessAnswers) {
  // The test runner is no service.
  auto here = service::RunsAsServiceHere();
  ASSERT_TRUE(here.Ok()) << here.Err().Text();
  EXPECT_FALSE(here.Value());
}

TEST(StartUpDeathTest, EndsWithStatus2WhenTheTestCannotBeMade) {
  // The threadsafe style re-runs the test binary for the death test. The regex anchors the whole
  // stderr: the error text, one newline and nothing else.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(service::StartUp({}, Result<bool>(Error("failed to read the process list: /proc/self: gone"))),
              ::testing::ExitedWithCode(2), "^failed to read the process list: /proc/self: gone\n$");
}

TEST(StartUp, SetsInteractiveFromTheAnswer) {
  // true means running as a service, so the process is not interactive.
  service::StartUp({}, Result<bool>(true));
  EXPECT_FALSE(service::Interactive());
  service::StartUp({}, Result<bool>(false));
  EXPECT_TRUE(service::Interactive());
}

}  // namespace
}  // namespace watchdog::testing
