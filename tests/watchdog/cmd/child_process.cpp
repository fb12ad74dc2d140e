/*
 * Runs a program for tests in a forked child with its own arguments and environment, reading its
 * standard output and error through pipes. The constructor sets up the pipes, optionally making
 * standard error stalled or closed. collect polls both read ends and appends what arrives to out_
 * and err_, and WaitForError and Wait call it repeatedly until a text appears or the child ends.
 * The destructor kills and reaps a child whose end Wait never saw, then closes any descriptor
 * still open.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

namespace watchdog::testing {

namespace {

// Builds the form execve needs: pointers into the strings, ending with nullptr. The strings must
// outlive the list and must not be resized while it is used.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// A pipe whose buffer is full, with its write end blocking as the program
// inherits it.
void makeStalledPipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // The pipe is shrunk so it fills quickly. Non-blocking writes then run until one fails, which
  // happens once the pipe is full. Blocking mode is restored afterwards, so the child's writes
  // wait instead of failing.
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const char filler[512] = {};
  while (write(ends[1], filler, sizeof filler) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path, const Options& options) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int stalledPipe[2] = {-1, -1};
  if (options.stalledError) makeStalledPipe(stalledPipe);
  // argv[0] is the path itself, followed by the caller's arguments.
  std::vector<std::string> argTexts{path};
  argTexts.insert(argTexts.end(), options.args.begin(), options.args.end());
  // A copy, because pointers() needs mutable strings; this list replaces the parent's environment
  // entirely.
  std::vector<std::string> envTexts = options.env;
  // Both lists are built before fork, so the child allocates nothing between fork and exec.
  const auto argv = pointers(argTexts);
  const auto envp = pointers(envTexts);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    // Only these copies survive exec: the original pipe ends are O_CLOEXEC, so the program
    // inherits just standard output and error.
    dup2(options.stalledError ? stalledPipe[1] : errPipe[1], STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    // Clears the signal mask inherited from the calling thread, since a blocked mask would also
    // survive exec.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored SIGPIPE would survive exec and hide the program's own choice.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaultAction, nullptr);
    if (options.uid) {
      // Supplementary groups and group IDs are set before the user ID, because after setresuid the
      // process could no longer change them.
      if (setgroups(0, nullptr) != 0 || setresgid(*options.uid, *options.uid, *options.uid) != 0 ||
          setresuid(*options.uid, *options.uid, *options.uid) != 0) {
        // 126 marks a failed switch of user, distinct from 127 for a failed execve, so the status
        // shows which step failed.
        _exit(126);
      }
    }
    if (options.beforeExec) options.beforeExec();
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent closes its write ends so that read reports end of file once the child, and anything
  // it left behind, has closed theirs.
  close(outPipe[1]);
  close(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  if (options.stalledError) {
    close(stalledPipe[1]);
    stalledFd_ = stalledPipe[0];
  }
  // The parent's err read end is closed here, so the child's err pipe has no reader. The -1 makes
  // poll ignore that slot, and collect skips it.
  if (options.closedError || options.stalledError) {
    close(errFd_);
    errFd_ = -1;
  }
}

ChildProcess::~ChildProcess() {
  // A child whose status was never taken is killed and reaped, so it does not outlive the object.
  if (!status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
  if (stalledFd_ >= 0) close(stalledFd_);
}

std::size_t ChildProcess::collect(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  // With both ends gone there is nothing to wait for, so this returns at once instead of sleeping
  // for the timeout.
  if (outFd_ < 0 && errFd_ < 0) return 0;
  if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return 0;
  std::string* targets[2] = {&out_, &err_};
  int* descriptors[2] = {&outFd_, &errFd_};
  std::size_t total = 0;
  for (int i = 0; i < 2; ++i) {
    // An end can report POLLHUP with no data; its read then returns 0, and the branch below closes
    // it and sets it to -1 so later polls skip it.
    if (fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t count = read(*descriptors[i], buffer, sizeof buffer);
    if (count > 0) {
      targets[i]->append(buffer, static_cast<std::size_t>(count));
      total += static_cast<std::size_t>(count);
    } else {
      close(*descriptors[i]);
      *descriptors[i] = -1;
    }
  }
  return total;
}

bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds guard) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (err_.find(text) == std::string::npos) {
    // Also stops once both pipes reached end of file, since no more error text can arrive.
    if (std::chrono::steady_clock::now() >= deadline || (outFd_ < 0 && errFd_ < 0)) return false;
    collect(std::chrono::milliseconds(50));
  }
  return true;
}

void ChildProcess::Signal(int signal) const {
  kill(pid_, signal);
}

void ChildProcess::ResumeError() {
  // The stalled read end becomes errFd_, so collect starts draining it; the -1 left by the closed
  // err end moves into stalledFd_.
  std::swap(errFd_, stalledFd_);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds guard) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  for (;;) {
    collect(std::chrono::milliseconds(20));
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A death by signal becomes 128 plus the signal's number; for example, SIGKILL (9) gives
      // 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // What it wrote before it ended; a process it left behind may hold the
      // pipes open, so stop at the first pause.
      while (collect(std::chrono::milliseconds(20)) > 0) {
      }
      return status_;
    }
    // On timeout the child keeps running and status_ stays empty, so the destructor is the one
    // that kills it.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

}  // namespace watchdog::testing
