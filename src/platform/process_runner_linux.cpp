/*
 * Runs a child program by fork and exec, with /dev/null as its input, and captures its output and
 * error through pipes. run() builds argv with the program's path as argument zero, opens three
 * close-on-exec pipes and forks. In the child, exec_child arranges the descriptors and, if exec
 * fails, sends errno over the third pipe; end of file on that pipe tells the parent that exec
 * worked. collect() then polls both output pipes and a pidfd for the child until it exits or the
 * deadline passes, keeping each stream's last bytes, and finally reaps the child for its status.
 * On a timeout or a failed wait, the child's whole process group is killed.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor_file_linux.h"
#include "platform/process_runner.h"

// The environment of this process, handed to the child unchanged by execve and fexecve.
extern char** environ;

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Closes the descriptor when the scope ends.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~OwnedDescriptor() { reset(); }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

  int get() const { return descriptor_; }
  // Closes what it holds, if anything, then takes `descriptor`; -1 leaves it empty, as the default
  // constructor does.
  void reset(int descriptor = -1) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

struct Pipe {
  OwnedDescriptor read_end;
  OwnedDescriptor write_end;
};

Result<void> open_pipe(Pipe& pipe) {
  int ends[2];
  // Both ends close on exec, so the child keeps only the copies that exec_child places at 1 and 2.
  // The error pipe's write end closing at a successful exec is what the parent waits for.
  if (::pipe2(ends, O_CLOEXEC) != 0) return system_error("failed to create a pipe");
  pipe.read_end.reset(ends[0]);
  pipe.write_end.reset(ends[1]);
  return {};
}

std::string program_name(const ProcessCommand& command) {
  // Argument zero and messages use the path, or for an open file the path it was opened from.
  if (const auto* path = std::get_if<std::filesystem::path>(&command.program)) return path->string();
  return std::get<const ReadOnlyFile*>(command.program)->path().string();
}

// Reports errno to the parent through `error_pipe` and ends the child.
[[noreturn]] void fail_in_child(int error_pipe) {
  // errno is read before write() can change it; the parent expects exactly sizeof(int) bytes.
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(error_pipe, &error, sizeof error);
  ::_exit(127);
}

// Everything the child does between fork and exec, async-signal-safe only.
[[noreturn]] void exec_child(const ProcessCommand& command, char* const* argv, int standard_output,
                             int standard_error, int error_pipe) {
  // Above every target descriptor first, so no placement overwrites a source.
  const int first_free = 3 + static_cast<int>(command.inherited_files.size());
  // The error pipe moves above the targets too, so the dup2 calls onto 3, 4, ... cannot close it;
  // if the move fails, the old descriptor is kept.
  const int moved_error_pipe = ::fcntl(error_pipe, F_DUPFD_CLOEXEC, first_free);
  if (moved_error_pipe >= 0) error_pipe = moved_error_pipe;
  auto fail = [error_pipe] { fail_in_child(error_pipe); };

  // Its own group, so a timeout ends whatever it started too.
  if (::setpgid(0, 0) != 0) fail();
  // exec keeps the signal mask and any ignored signals, so both are reset here; failures of
  // sigaction for signals that cannot be changed are ignored.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    sigaction(signal_number, &defaults, nullptr);

  int program = -1;
  if (const auto* file = std::get_if<const ReadOnlyFile*>(&command.program)) {
    // Copied above the targets, so the dup2 calls for inherited files cannot replace it before
    // fexecve.
    program = ::fcntl(static_cast<int>((*file)->native_handle()), F_DUPFD, first_free);
    if (program < 0) fail();
  }
  // A fixed array, since allocation is not async-signal-safe after fork; more than 64 inherited
  // files fail with EMFILE.
  std::array<int, 64> sources{};
  if (command.inherited_files.size() > sources.size()) {
    errno = EMFILE;
    fail();
  }
  // Every source is first copied above the targets. Without this, a first file at descriptor 4 and
  // a second at 3 would break, because dup2(4, 3) would close the second's source before it was
  // placed.
  for (std::size_t i = 0; i < command.inherited_files.size(); ++i) {
    sources[i] =
        ::fcntl(static_cast<int>(command.inherited_files[i]->native_handle()), F_DUPFD_CLOEXEC, first_free);
    if (sources[i] < 0) fail();
  }
  // This process may run without standard descriptors, so a pipe may sit at 0 to 2.
  standard_output = ::fcntl(standard_output, F_DUPFD_CLOEXEC, first_free);
  standard_error = ::fcntl(standard_error, F_DUPFD_CLOEXEC, first_free);
  // Opened after the moves, so it may land on 0 when this process had no standard input.
  const int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (standard_output < 0 || standard_error < 0 || null_input < 0) fail();
  // dup2 onto itself would keep close-on-exec.
  if ((null_input == 0 ? ::fcntl(0, F_SETFD, 0) : ::dup2(null_input, 0)) < 0 ||
      ::dup2(standard_output, 1) < 0 || ::dup2(standard_error, 2) < 0)
    fail();
  // The dup2 copies do not close on exec, while their sources above the targets do.
  for (std::size_t i = 0; i < command.inherited_files.size(); ++i)
    if (::dup2(sources[i], 3 + static_cast<int>(i)) < 0) fail();

  if (program >= 0) {
    // Left open across exec: an interpreter reads a script through /dev/fd.
    ::fexecve(program, argv, environ);
  } else {
    ::execve(std::get<std::filesystem::path>(command.program).c_str(), argv, environ);
  }
  // Reached only when exec returned, with its errno still set.
  fail_in_child(error_pipe);
}

// Keeps the last kKeptOutputBytes of what arrives.
void keep_tail(CapturedOutput& into, std::string_view bytes) {
  // written counts every byte, so cut() can tell when bytes were dropped: 70,000 bytes leave the
  // last 65,536 in kept, with written at 70,000.
  into.written += bytes.size();
  into.kept.append(bytes);
  if (into.kept.size() > kKeptOutputBytes) into.kept.erase(0, into.kept.size() - kKeptOutputBytes);
}

enum class ReadOutcome { more_later, ended };

// Reads from `descriptor` until it is empty or `budget` bytes were taken, so a
// child that writes without pause cannot hold the caller here.
ReadOutcome read_available(int descriptor, CapturedOutput& into, std::size_t budget) {
  std::array<char, 16384> buffer;
  for (std::size_t taken = 0; taken < budget;) {
    // Never asks for more than the budget has left, so a round takes at most `budget` bytes.
    const ssize_t count = ::read(descriptor, buffer.data(), std::min(buffer.size(), budget - taken));
    if (count > 0) {
      keep_tail(into, std::string_view(buffer.data(), static_cast<std::size_t>(count)));
      taken += static_cast<std::size_t>(count);
      continue;
    }
    // On EINTR it reads again. EAGAIN on the non-blocking pipe means it is drained for now; end of
    // file or any other error ends the stream.
    if (count < 0 && errno == EINTR) continue;
    return count < 0 && errno == EAGAIN ? ReadOutcome::more_later : ReadOutcome::ended;
  }
  // The budget is spent and data may be left, so the caller polls again.
  return ReadOutcome::more_later;
}

// What a pipe holds when full.
std::size_t pipe_capacity(int descriptor) {
  // If F_GETPIPE_SZ fails, kKeptOutputBytes is used instead.
  const int capacity = ::fcntl(descriptor, F_GETPIPE_SZ);
  return capacity > 0 ? static_cast<std::size_t>(capacity) : kKeptOutputBytes;
}

// "15 s", or "200 ms" below a second.
std::string describe(std::chrono::milliseconds duration) {
  // Whole seconds are truncated, so 1500 ms reads "1 s" and a 15-minute timeout reads "900 s".
  if (duration < std::chrono::seconds(1)) return fmt::format("{} ms", duration.count());
  return fmt::format("{} s", std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

ExitStatus decode_status(int status) {
  if (WIFSIGNALED(status)) return {ExitStatus::Kind::signalled, WTERMSIG(status)};
  return {ExitStatus::Kind::exited, WEXITSTATUS(status)};
}

class ForkingProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutput> run(const ProcessCommand& command) override {
    const std::string name = program_name(command);
    // The strings own argv's characters and must stay alive until exec; argv ends with the null
    // entry that exec needs.
    std::vector<std::string> argument_storage;
    argument_storage.push_back(name);
    argument_storage.insert(argument_storage.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argument_storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    Pipe output, error, exec_error;
    // A pipe that fails to open leaves the ones already opened to be closed by their
    // OwnedDescriptor ends.
    for (Pipe* pipe : {&output, &error, &exec_error})
      if (auto opened = open_pipe(*pipe); !opened) return std::move(opened).error();

    const pid_t child = ::fork();
    if (child < 0) return system_error("failed to start " + name);
    if (child == 0)
      exec_child(command, argv.data(), output.write_end.get(), error.write_end.get(),
                 exec_error.write_end.get());

    // The parent drops its write ends so each read end reaches end of file once the child, and
    // anything it started, close theirs. Without this, the read of exec_error below would never
    // see end of file.
    output.write_end.reset();
    error.write_end.reset();
    exec_error.write_end.reset();

    int exec_errno = 0;
    ssize_t got;
    // Blocks until the child either writes an errno or execs, which closes the write end; a full
    // int means the start failed.
    do got = ::read(exec_error.read_end.get(), &exec_errno, sizeof exec_errno);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_errno)) {
      int ignored;
      ::waitpid(child, &ignored, 0);
      errno = exec_errno;
      return system_error("failed to start " + name);
    }
    return collect(child, name, command.timeout, output.read_end.get(), error.read_end.get());
  }

 private:
  // The child's pid is also its process group, set by setpgid in exec_child, so kill(-child) also
  // reaches what it started unless that process left the group.
  static Result<ProcessOutput> collect(pid_t child, const std::string& name,
                                       std::chrono::milliseconds timeout, int output_pipe, int error_pipe) {
    // Ends the child and everything it started, and reaps it.
    auto kill_and_reap = [child] {
      ::kill(-child, SIGKILL);
      int ignored;
      ::waitpid(child, &ignored, 0);
    };
    // poll reports the pidfd readable when the child exits, so one poll waits for output and exit
    // together.
    OwnedDescriptor process(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    if (process.get() < 0) {
      const Error failure = system_error("failed to watch " + name);
      kill_and_reap();
      return failure;
    }
    ::fcntl(output_pipe, F_SETFL, O_NONBLOCK);
    ::fcntl(error_pipe, F_SETFL, O_NONBLOCK);

    ProcessOutput result;
    // Entries 0 and 1 pair the pipes with sinks[0] and sinks[1]; a stream that ended gets fd -1,
    // which poll skips.
    std::array<pollfd, 3> watched{
        {{output_pipe, POLLIN, 0}, {error_pipe, POLLIN, 0}, {process.get(), POLLIN, 0}}};
    std::array<CapturedOutput*, 2> sinks{&result.standard_output, &result.standard_error};
    const auto deadline = Clock::now() + timeout;
    for (bool exited = false; !exited;) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of spinning at 0. The wait is capped at
      // 60,000 ms to fit poll's int; the loop then checks the deadline again.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        kill_and_reap();
        return Error(fmt::format("{} did not end within {} and was killed", name, describe(timeout)));
      }
      if (::poll(watched.data(), watched.size(),
                 static_cast<int>(std::min<long long>(left.count(), 60'000))) < 0) {
        if (errno == EINTR) continue;
        const Error failure = system_error("failed to wait for " + name);
        kill_and_reap();
        return failure;
      }
      // Each ready pipe gives up at most kKeptOutputBytes per round, so a steady writer cannot
      // starve the exit check.
      for (std::size_t i = 0; i < sinks.size(); ++i)
        if (watched[i].fd >= 0 && watched[i].revents != 0 &&
            read_available(watched[i].fd, *sinks[i], kKeptOutputBytes) == ReadOutcome::ended)
          watched[i].fd = -1;
      // Output written before the exit may still be in the pipes; it is read below.
      exited = watched[2].revents != 0;
    }
    // What the child wrote before it ended is in the pipes; whatever it left
    // running may hold them open and go on writing, so take at most what a
    // pipe holds.
    for (std::size_t i = 0; i < sinks.size(); ++i)
      if (watched[i].fd >= 0) read_available(watched[i].fd, *sinks[i], pipe_capacity(watched[i].fd));

    int status = 0;
    // The exit was already seen on the pidfd, so this waitpid only reaps the child and returns its
    // status.
    if (::waitpid(child, &status, 0) < 0) return system_error("failed to wait for " + name);
    result.status = decode_status(status);
    return result;
  }
};

}  // namespace

ProcessRunner& system_process_runner() {
  static ForkingProcessRunner runner;
  return runner;
}

}  // namespace corvane::platform
