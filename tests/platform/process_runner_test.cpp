/*
 * Runs real shell scripts through system_process_runner to check exit codes and signals, and
 * capture of both streams with a bounded tail. It also covers timeouts, arguments passed without a
 * shell, start failures, running a held file rather than a path, and inherited descriptors. The
 * scripts live in a per-process folder whose name holds shell metacharacters, created in SetUp and
 * removed in TearDown.
 */
#include "platform/process_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <utility>

#include "platform/temp_folder.h"

namespace corvane::platform {
namespace {

class ProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A blank, an ampersand and a semicolon: nothing may read this as a command.
    folder_ = std::filesystem::temp_directory_path() / fmt::format("corvane-runner {} & x; y", ::getpid());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path script(const std::string& name, const std::string& body) const {
    const auto path = folder_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    // owner_all includes execute permission, so the script runs through its #! line.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  Result<ProcessOutput> run(const std::filesystem::path& program, std::vector<std::string> arguments = {},
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return system_process_runner().run(
        {.program = program, .arguments = std::move(arguments), .inherited_files = {}, .timeout = timeout});
  }

  std::filesystem::path folder_;
};

TEST_F(ProcessRunnerTest, CapturesExitCodeAndBothStreams) {
  // Each stream is captured separately: "out" only on output, "err" only on error.
  const auto output = run(script("status.sh", "printf out; printf err >&2; exit 3\n"));
  ASSERT_TRUE(output) << output.error().text();
  EXPECT_EQ(output->status.kind, ExitStatus::Kind::exited);
  EXPECT_EQ(output->status.code, 3);
  EXPECT_FALSE(output->status.success());
  EXPECT_EQ(output->standard_output.kept, "out");
  EXPECT_EQ(output->standard_error.kept, "err");
}

// Each stream keeps its last bytes and counts all of them; a child that writes
// far more than it should costs no more memory than one that writes enough.
TEST_F(ProcessRunnerTest, KeepsTheEndOfEachStreamAndCountsTheRest) {
  struct Case {
    std::string_view name;
    std::string body;
    std::uint64_t output_written;
    std::uint64_t error_written;
  };
  const Case cases[] = {
      {"exactly what is kept", "head -c 65533 /dev/zero | tr '\\0' o; printf END\n", kKeptOutputBytes, 0},
      // Far beyond a pipe's buffer, the error stream first, so a reader of one
      // stream at a time would wait forever.
      {"a mebibyte on each stream",
       "head -c 1048576 /dev/zero | tr '\\0' e >&2; printf END >&2\n"
       "head -c 1048576 /dev/zero | tr '\\0' o; printf END\n",
       1048579, 1048579},
      {"a runaway writer", "head -c 67108864 /dev/zero; printf END\n", 67108867, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto output = run(script("writer.sh", c.body));
    ASSERT_TRUE(output) << output.error().text();
    EXPECT_TRUE(output->status.success());
    for (const auto& [stream, written] : {std::pair{&output->standard_output, c.output_written},
                                          std::pair{&output->standard_error, c.error_written}}) {
      EXPECT_EQ(stream->written, written);
      // kept never exceeds the limit, and cut() is true only when more was written than kept.
      EXPECT_EQ(stream->kept.size(), std::min<std::uint64_t>(written, kKeptOutputBytes));
      EXPECT_EQ(stream->cut(), written > kKeptOutputBytes);
    }
    // "END" is written last, so a tail kept correctly always ends with it.
    EXPECT_TRUE(output->standard_output.kept.ends_with("END"));
  }
}

// A child that leaves a writer running behind it: the run ends with the child
// and takes no more than the pipe held.
TEST_F(ProcessRunnerTest, WriterLeftBehindByTheChildDoesNotHoldTheRun) {
  // The background yes keeps writing to the inherited output pipe after the shell exits; the run
  // must still return when the shell ends.
  const auto output = run(script("leaves-a-writer.sh", "yes &\nprintf started\n"));
  ASSERT_TRUE(output) << output.error().text();
  EXPECT_TRUE(output->status.success());
  EXPECT_LE(output->standard_output.kept.size(), kKeptOutputBytes);
}

TEST_F(ProcessRunnerTest, ChildKilledBySignalIsAFailure) {
  // $$ is the shell's own process id, so it kills itself with SIGKILL, expected as signalled with
  // code 9.
  const auto output = run(script("killed.sh", "kill -9 $$\n"));
  ASSERT_TRUE(output) << output.error().text();
  EXPECT_EQ(output->status.kind, ExitStatus::Kind::signalled);
  EXPECT_EQ(output->status.code, 9);
  EXPECT_FALSE(output->status.success());
}

TEST_F(ProcessRunnerTest, ChildThatOutlivesItsTimeoutIsKilled) {
  // 200 ms against a 30 s sleep: the run must report a timeout instead of a status.
  const auto output = run(script("slow.sh", "sleep 30\n"), {}, std::chrono::milliseconds(200));
  ASSERT_FALSE(output);
  EXPECT_NE(output.error().text().find("did not end within"), std::string::npos) << output.error().text();
}

TEST_F(ProcessRunnerTest, ArgumentsReachTheProgramAsTheyAre) {
  // Arguments full of shell syntax. The script changes into its own folder first, so any command
  // they smuggled in would create a file there and be caught below.
  const std::vector<std::string> arguments = {"/silent", "a & touch amp", "; touch semi", "$(touch sub)",
                                              "two words"};
  const auto output =
      run(script("echo.sh", "cd \"$(dirname \"$0\")\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"),
          arguments);
  ASSERT_TRUE(output) << output.error().text();
  EXPECT_EQ(output->standard_output.kept, "/silent\na & touch amp\n; touch semi\n$(touch sub)\ntwo words\n");
  for (const char* stray : {"amp", "semi", "sub"})
    EXPECT_FALSE(std::filesystem::exists(folder_ / stray)) << stray;
}

TEST_F(ProcessRunnerTest, ProgramThatCannotStartIsAnError) {
  const auto output = run(folder_ / "missing");
  ASSERT_FALSE(output);
  EXPECT_NE(output.error().text().find("failed to start"), std::string::npos) << output.error().text();
}

TEST_F(ProcessRunnerTest, RunsTheHeldFileNotWhatNowSitsAtItsPath) {
  auto folder = make_temp_folder(folder_);
  auto download = folder->create_file("installer", ".sh");
  ASSERT_TRUE(download);
  ASSERT_TRUE(download.value()->write("#!/bin/sh\necho checked \"$@\"\n"));
  // finish yields a held handle to the written file, used to run the content as it was written.
  auto held = download.value()->finish();
  ASSERT_TRUE(held) << held.error().text();
  const auto path = download.value()->path();
  const auto swapped = script("swapped.sh", "echo swapped\n");
  // Replaces the file at the same path; running by the held handle must still run the original
  // script.
  std::filesystem::rename(swapped, path);

  const auto output = system_process_runner().run({.program = held->get(),
                                                   .arguments = {"/silent"},
                                                   .inherited_files = {},
                                                   .timeout = std::chrono::seconds(20)});
  ASSERT_TRUE(output) << output.error().text();
  EXPECT_EQ(output->standard_output.kept, "checked /silent\n");
}

TEST_F(ProcessRunnerTest, InheritedFilesAreReadableAsDevFd) {
  auto folder = make_temp_folder(folder_);
  auto file = folder->create_file("data", ".txt");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file.value()->write("through the descriptor"));
  auto held = file.value()->finish();
  ASSERT_TRUE(held);
  // The first inherited file is expected to appear in the child as descriptor 3, read here through
  // /dev/fd/3.
  const auto output = system_process_runner().run({.program = std::filesystem::path("/bin/cat"),
                                                   .arguments = {"/dev/fd/3"},
                                                   .inherited_files = {held->get()},
                                                   .timeout = std::chrono::seconds(20)});
  ASSERT_TRUE(output) << output.error().text();
  EXPECT_EQ(output->standard_output.kept, "through the descriptor");
}

}  // namespace
}  // namespace corvane::platform
