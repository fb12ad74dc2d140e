/*
 * Tests StartAsUser through the fake tray program, which writes a record of its IDs, groups,
 * arguments, environment, folder, descriptors and signal state. The program must get exactly the
 * user's IDs and groups, the given arguments and environment, the caller's folder, only 0-2 on
 * /dev/null and no blocked or ignored signals. Run errors must come back as the system's text,
 * even with some of the caller's 0-2 closed, and IDs of -1 are refused. A started process must be
 * found by snapshot and OpenProcess, terminated, reaped and then reported ended.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <vector>

#include "as_test_user.h"
#include "platform/process_launcher.h"
#include "platform/process_snapshot.h"

namespace watchdog::testing {
namespace {

using platform::StartAsUser;

// Splits a comma list into a set so order is ignored; an empty string gives an empty set and a
// trailing comma adds no empty item.
std::set<std::string> splitList(const std::string& list) {
  std::set<std::string> items;
  std::size_t start = 0;
  while (start < list.size()) {
    // find gives npos after the last comma, and min clamps it to the end so the last item is taken
    // whole.
    const auto comma = std::min(list.find(',', start), list.size());
    items.insert(list.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// What the watchdog carries that a started program must not inherit: a
// blocked signal, an ignored one, an open descriptor and its own folder.
class InheritedState {
 public:
  // Changes state for the object's lifetime: SIGUSR1 blocked on the calling thread, SIGUSR2
  // ignored, a copy of stderr open and the working folder moved; the destructor undoes each in
  // reverse order.
  explicit InheritedState(const std::filesystem::path& folder)
      : previous_folder_(std::filesystem::current_path()) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &previous_mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, &previous_usr2_);
    // dup leaves close-on-exec off, so a launcher that let descriptors through would show this one
    // in the record's fds.
    open_fd_ = dup(STDERR_FILENO);
    std::filesystem::current_path(folder);
  }
  ~InheritedState() {
    std::filesystem::current_path(previous_folder_);
    close(open_fd_);
    sigaction(SIGUSR2, &previous_usr2_, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  }
  InheritedState(const InheritedState&) = delete;
  InheritedState& operator=(const InheritedState&) = delete;

 private:
  std::filesystem::path previous_folder_;
  sigset_t previous_mask_{};
  struct sigaction previous_usr2_ {};
  int open_fd_ = -1;
};

using StartAsUserTest = AsTestUser;

TEST_F(StartAsUserTest, RunsAsTheUserInTheWatchdogsFolderWithExactlyTheGivenEnvironment) {
  TempFolder folder;
  // Others get read and search so the test user can enter the folder it starts in.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
  Result<std::unique_ptr<platform::ProcessHandle>> started = Error("not started");
  {
    InheritedState inherited(folder.path());
    started = StartAsUser(token(), tray().path(), {}, environment());
  }
  ASSERT_TRUE(started.Ok()) << started.Err().Text();
  auto& process = *started.Value();
  const auto record = tray().WaitForRecord(process.Pid());
  ASSERT_TRUE(record) << "fake-tray wrote no record";

  const auto uid = std::to_string(user().uid());
  const auto gid = std::to_string(user().gid());
  // Each of the three listed IDs must be the user's, none left as root.
  EXPECT_EQ(record->uid, uid + "," + uid + "," + uid);
  EXPECT_EQ(record->gid, gid + "," + gid + "," + gid);
  // Exactly the primary and supplementary groups, so none of the caller's groups may remain.
  EXPECT_EQ(splitList(record->groups),
            (std::set<std::string>{gid, std::to_string(user().supplementary_gid())}));
  EXPECT_TRUE(record->args.empty());
  std::set<std::string> expected_environment;
  for (const auto& [name, value] : environment()) expected_environment.insert(name + "=" + value);
  EXPECT_EQ(std::set<std::string>(record->env.begin(), record->env.end()), expected_environment);
  EXPECT_EQ(record->cwd, folder.path().string());
  EXPECT_EQ(record->fds, "0,1,2");
  EXPECT_EQ(record->stdio, "/dev/null,/dev/null,/dev/null");
  // All-zero masks show neither the blocked SIGUSR1 nor the ignored SIGUSR2 reached the program.
  EXPECT_EQ(record->sigblk, "0000000000000000");
  EXPECT_EQ(record->sigign, "0000000000000000");

  EXPECT_FALSE(process.Terminate());
  EXPECT_TRUE(WaitUntilEnded(process));
}

TEST_F(StartAsUserTest, PassesArgumentsInOrder) {
  // A spaced argument and an empty one check that each arrives as one argument and none is
  // dropped.
  auto started = StartAsUser(token(), tray().path(), {"--one", "two words", ""}, environment());
  ASSERT_TRUE(started.Ok()) << started.Err().Text();
  const auto record = tray().WaitForRecord(started.Value()->Pid());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, (std::vector<std::string>{"--one", "two words", ""}));
  EXPECT_FALSE(started.Value()->Terminate());
}

TEST_F(StartAsUserTest, FailsWithTheSystemsErrorWhenTheProgramCannotBeRun) {
  TempFolder private_folder;  // root's alone: the test user may not enter it
  std::filesystem::permissions(private_folder.path(), std::filesystem::perms::owner_all);
  const auto unreachable = private_folder.path() / "tray";
  std::filesystem::copy_file(tray().path(), unreachable);
  const auto not_executable = tray().path().parent_path() / "not-executable";
  // A copy beside the tray that no one may execute.
  std::filesystem::copy_file(tray().path(), not_executable);
  std::filesystem::permissions(not_executable,
                               std::filesystem::perms::owner_read | std::filesystem::perms::others_read);

  const std::pair<std::string, std::string> cases[] = {
      {(tray().path().parent_path() / "missing").string(), "No such file or directory"},
      {not_executable.string(), "Permission denied"},
      {unreachable.string(), "Permission denied"},  // root could run it; the user cannot
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    auto started = StartAsUser(token(), path, {}, environment());
    ASSERT_FALSE(started.Ok());
    EXPECT_EQ(started.Err().Text(), error);
  }
}

// What StartAsUser gave, as a line: "pid=<the process>" or "error=<text>".
std::string startedLine(const Result<std::unique_ptr<platform::ProcessHandle>>& started) {
  return started.Ok() ? "pid=" + std::to_string(started.Value()->Pid()) : "error=" + started.Err().Text();
}

// The launcher's own /dev/null and report pipe take whichever of 0-2 the
// watchdog lacks (started with `2>&-` or `<&- >&- 2>&-`): the program still
// starts with 0-2 open on /dev/null, and a failed exec is still reported, not
// taken for a start. The starts run in a child of the test, whose own 0-2
// stay as they are.
TEST_F(StartAsUserTest, StandardStreamsAndExecFailuresWhateverDescriptorsTheWatchdogLacks) {
  const auto not_executable = tray().path().parent_path() / "not-executable";
  std::filesystem::copy_file(tray().path(), not_executable);
  std::filesystem::permissions(not_executable,
                               std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
  const std::vector<int> cases[] = {{0}, {2}, {0, 1, 2}};
  for (const auto& closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed) + " closed");
    int report[2];
    // O_CLOEXEC keeps the pipe out of the programs the child starts, so the read below ends when
    // the child exits.
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (const int fd : closed) close(fd);
      const std::string lines = startedLine(StartAsUser(token(), tray().path(), {}, environment())) + "\n" +
                                startedLine(StartAsUser(token(), not_executable.string(), {}, environment()));
      // Exits 0 only if the whole report was written; _exit skips exit handlers in the forked copy
      // of the test.
      _exit(write(report[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) ? 0 : 1);
    }
    // The parent closes its write end so read sees end of file once the child is done.
    close(report[1]);
    std::string lines;
    char buffer[512];
    for (ssize_t count; (count = read(report[0], buffer, sizeof buffer)) > 0;) {
      lines.append(buffer, static_cast<std::size_t>(count));
    }
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << lines;

    const auto newline = lines.find('\n');
    ASSERT_EQ(lines.rfind("pid=", 0), 0U) << lines;
    // The ID sits between 'pid=', 4 characters, and the newline.
    const auto pid = static_cast<pid_t>(std::stol(lines.substr(4, newline - 4)));
    const auto record = tray().WaitForRecord(static_cast<std::uint32_t>(pid));
    // Killed before asserting so a failed check leaves no copy running.
    kill(pid, SIGKILL);
    ASSERT_TRUE(record) << "fake-tray wrote no record";
    EXPECT_EQ(record->stdio, "/dev/null,/dev/null,/dev/null");
    EXPECT_EQ(record->fds, "0,1,2");
    EXPECT_EQ(lines.substr(newline + 1), "error=Permission denied");
  }
}

TEST_F(StartAsUserTest, RefusesTheIDsThatWouldLeaveRootsInPlace) {
  // An ID of -1 tells the set-ID calls to leave the current ID, which would keep root's, so the
  // start must fail.
  constexpr auto kUnchanged = static_cast<std::uint32_t>(-1);
  auto unchanged_uid = token();
  unchanged_uid.uid = kUnchanged;
  auto unchanged_gid = token();
  unchanged_gid.account.gid = kUnchanged;
  for (const auto& unsafe : {unchanged_uid, unchanged_gid}) {
    auto started = StartAsUser(unsafe, tray().path(), {}, environment());
    ASSERT_FALSE(started.Ok());
    EXPECT_EQ(started.Err().Text(), "Invalid argument");
  }
}

TEST_F(StartAsUserTest, StartedProcessIsFoundHeldAndTerminatedThenDead) {
  auto started = StartAsUser(token(), tray().path(), {}, environment());
  ASSERT_TRUE(started.Ok()) << started.Err().Text();
  const auto pid = started.Value()->Pid();
  ASSERT_TRUE(tray().WaitForRecord(pid));

  // With one tray running, the snapshot by its file name lists just that ID.
  auto snapshot = platform::SnapshotTrayProcesses({tray().name(), ""});
  ASSERT_TRUE(std::holds_alternative<platform::ProcessSnapshot>(snapshot));
  EXPECT_EQ(std::get<platform::ProcessSnapshot>(snapshot).pids, std::vector<std::uint32_t>{pid});

  auto opened = platform::OpenProcess(pid);
  ASSERT_TRUE(opened.Ok()) << opened.Err().Text();
  auto& found = *opened.Value();
  auto executable = found.ExecutablePath();
  ASSERT_TRUE(executable.Ok());
  EXPECT_EQ(executable.Value(), tray().path().string());
  EXPECT_EQ(std::get<std::uint32_t>(found.Owner()), user().uid());
  auto ended = found.HasEnded();
  ASSERT_TRUE(ended.Ok());
  EXPECT_FALSE(ended.Value());

  EXPECT_FALSE(found.Terminate());
  EXPECT_TRUE(WaitUntilEnded(found));
  EXPECT_TRUE(WaitUntilEnded(*started.Value()));
  // The watchdog's own child is reaped once seen ended: no zombie is left.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));

  // A second Terminate after reaping reports the ended step with the no-such-process text, and
  // Owner fails at opening.
  const auto again = found.Terminate();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->step, platform::TerminateStep::ended);
  EXPECT_EQ(again->cause.Text(), "No such process");
  const auto owner = found.Owner();
  ASSERT_TRUE(std::holds_alternative<platform::OwnerError>(owner));
  EXPECT_EQ(std::get<platform::OwnerError>(owner).step, platform::OwnerStep::open_process);
  EXPECT_TRUE(
      std::get<platform::ProcessSnapshot>(platform::SnapshotTrayProcesses({tray().name(), ""})).pids.empty());
}

TEST_F(StartAsUserTest, SnapshotMatchesTheExactFileNameEvenOnceTheFileIsDeleted) {
  auto started = StartAsUser(token(), tray().path(), {}, environment());
  ASSERT_TRUE(started.Ok()) << started.Err().Text();
  const auto pid = started.Value()->Pid();
  ASSERT_TRUE(tray().WaitForRecord(pid));
  const auto pids = [](const std::string& name) {
    return std::get<platform::ProcessSnapshot>(platform::SnapshotTrayProcesses({name, ""})).pids;
  };
  auto upper = tray().name();
  // A capitalised name and a nine-character prefix must both miss: matching is exact and
  // case-sensitive.
  upper[0] = 'F';
  EXPECT_TRUE(pids(upper).empty());
  EXPECT_TRUE(pids(tray().name().substr(0, 9)).empty());

  std::filesystem::remove(tray().path());  // an update replaced the executable
  // With the file gone the name still matches, and ExecutablePath gives the path without the
  // deleted mark.
  EXPECT_EQ(pids(tray().name()), std::vector<std::uint32_t>{pid});
  auto executable = started.Value()->ExecutablePath();
  ASSERT_TRUE(executable.Ok());
  EXPECT_EQ(executable.Value(), tray().path().string());
  EXPECT_FALSE(started.Value()->Terminate());
}

// Started through a symbolic link, a tray runs the link's target under the
// target's name: the link's name finds nothing, the real file finds it.
TEST_F(StartAsUserTest, SnapshotFindsATrayStartedThroughALinkByItsRealFile) {
  const auto link = tray().path().parent_path() / "link-to-tray";
  std::filesystem::create_symlink(tray().path(), link);
  auto started = StartAsUser(token(), link.string(), {}, environment());
  ASSERT_TRUE(started.Ok()) << started.Err().Text();
  const auto pid = started.Value()->Pid();
  ASSERT_TRUE(tray().WaitForRecord(pid));
  const auto pids = [](const platform::TrayExecutable& tray) {
    return std::get<platform::ProcessSnapshot>(platform::SnapshotTrayProcesses(tray)).pids;
  };

  EXPECT_TRUE(pids({link.filename().string(), ""}).empty());
  // canonical resolves the link to the real file, which matches the running tray's target.
  EXPECT_EQ(pids({link.filename().string(), std::filesystem::canonical(link).string()}),
            std::vector<std::uint32_t>{pid});
  EXPECT_FALSE(started.Value()->Terminate());
}

TEST(LookUpAccount, NoAccountIsNoneNotAnError) {
  // An ID no account is expected to have; the lookup succeeds with an empty answer.
  auto account = platform::LookUpAccount(4000000000U);
  ASSERT_TRUE(account.Ok()) << account.Err().Text();
  EXPECT_FALSE(account.Value());
}

}  // namespace
}  // namespace watchdog::testing
