/*
 * Starts programs with fork and execve for tests and inspects which descriptors are open.
 * run_child builds the argument and environment vectors before forking and points the child's
 * standard output and error at two pipes. It drains both pipes through poll until each closes,
 * then reaps the child and folds its wait status into one number. RunningChild keeps a child alive
 * with pipes on its standard input and output, blocks until a given ready line appears, and kills
 * and reaps it on destruction. open_descriptors reads this process's /proc/self/fd, while
 * descriptors_a_child_inherits runs find and reports what crossed exec.
 */
#include "support/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace corvane::testing {
namespace {

// Copies each inherited variable whose name is not overridden, then appends the overrides, so an
// override replaces an entry rather than duplicating it. With PATH=/bin and HOME=/h inherited and
// HOME=/t given, the result is PATH=/bin then HOME=/t. An entry without '=' uses its whole text as
// the name.
std::vector<std::string> child_environment(const ChildOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const bool replaced =
        std::ranges::any_of(options.environment, [&](const auto& v) { return v.first == name; });
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : options.environment) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers point into the strings' buffers, so `texts` must outlive the result and must not be
// resized. The trailing null ends the vector, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Reads both pipes together, so a child that fills one pipe while the test blocks on the other
// cannot stall. At end of file or on a read error, a descriptor is closed and set to -1, which
// poll ignores. The loop ends once both are closed.
void read_until_closed(int out, int err, ChildResult& result) {
  std::array<pollfd, 2> watched{{{out, POLLIN, 0}, {err, POLLIN, 0}}};
  std::array<std::string*, 2> targets{&result.standard_output, &result.standard_error};
  int open = 2;
  while (open > 0) {
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      std::array<char, 4096> buffer{};
      const ssize_t got = read(watched[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        targets[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(watched[i].fd);
        watched[i].fd = -1;
        --open;
      }
    }
  }
}

// The program's argument and environment vectors, ready for execve.
struct ExecArguments {
  // The text vectors are declared before argv and envp, so they are filled first and the pointers
  // taken from them stay valid.
  ExecArguments(const std::string& program, const ChildOptions& options)
      : argument_texts(with_program(program, options.arguments)),
        environment_texts(child_environment(options)),
        argv(pointers(argument_texts)),
        envp(pointers(environment_texts)) {}

  static std::vector<std::string> with_program(const std::string& program, const std::vector<std::string>& rest) {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), rest.begin(), rest.end());
    return texts;
  }

  std::vector<std::string> argument_texts;
  std::vector<std::string> environment_texts;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

}  // namespace

ChildResult run_child(const std::string& program, const ChildOptions& options) {
  // Built before fork so that the child, between fork and execve, only duplicates and closes
  // descriptors and does not allocate.
  ExecArguments exec(program, options);

  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The original pipe ends are closed once copied, so the parent sees end of file only when
    // standard output and error are closed in the child.
    for (int descriptor : {out[0], out[1], err[0], err[1]}) close(descriptor);
    // Closes every descriptor from 3 upward, so the program starts with only 0 to 2.
    close_range(3, ~0U, 0);
    // Done after the redirection, so the program starts with descriptor 1 closed rather than
    // pointing at the pipe.
    if (options.close_standard_output) close(STDOUT_FILENO);
    if (options.open_file_limit) {
      const rlimit limit{*options.open_file_limit, *options.open_file_limit};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    execve(program.c_str(), exec.argv.data(), exec.envp.data());
    // Reached only when execve fails; the parent then sees exit status 127.
    _exit(127);
  }
  // The parent must close its write ends, or the pipes never reach end of file and reading blocks
  // forever.
  close(out[1]);
  close(err[1]);
  ChildResult result;
  read_until_closed(out[0], err[0], result);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal maps to 128 plus the signal number, so SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::map<int, std::string> open_descriptors() {
  std::map<int, std::string> found;
  // The listing includes the descriptor that opendir holds for this folder.
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) throw std::runtime_error("cannot list /proc/self/fd");
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::array<char, 4096> target{};
    // readlinkat writes no terminator, so the target is cut at `length`. Entries whose link cannot
    // be read are skipped.
    const ssize_t length = readlinkat(dirfd(folder), name.c_str(), target.data(), target.size());
    if (length > 0)
      found.emplace(std::atoi(name.c_str()), std::string(target.data(), static_cast<std::size_t>(length)));
  }
  closedir(folder);
  return found;
}

std::vector<std::string> descriptors_a_child_inherits() {
  // find lists its own descriptors: "number target" per line.
  std::string program = "/usr/bin/find";
  // In find's format, %f prints the descriptor number and %l prints the link target.
  std::vector<std::string> texts{program, "/proc/self/fd/", "-mindepth", "1", "-printf", "%f %l\n"};
  const auto argv = pointers(texts);
  int out[2];
  // The pipe is close-on-exec, so neither end leaks into find. dup2 clears that flag on the copy
  // at descriptor 1, which is the only way the listing gets out.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string listing;
  std::array<char, 4096> buffer{};
  // Reads until end of file, retrying on EINTR and stopping on any other error.
  for (ssize_t got; (got = read(out[0], buffer.data(), buffer.size())) != 0;) {
    if (got < 0 && errno != EINTR) break;
    if (got > 0) listing.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("find failed");
  std::vector<std::string> targets;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    // Keeps only descriptors above 2; atoi reads the leading number and stops at the space.
    if (space != std::string::npos && std::atoi(line.c_str()) > STDERR_FILENO)
      targets.push_back(line.substr(space + 1));
  }
  return targets;
}

RunningChild::RunningChild(const std::string& program, const ChildOptions& options,
                           const std::string& ready_line) {
  ExecArguments exec(program, options);
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Standard error is not redirected, so the child writes it wherever this process does.
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close_range(3, ~0U, 0);
    execve(program.c_str(), exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
  // Reads one byte at a time so nothing after the ready line is taken from the pipe. A line equal
  // to `ready_line` ends the wait, and any other line is discarded.
  for (std::string line;;) {
    char c = 0;
    const ssize_t got = read(output_, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of file or a read error means the child ended or closed its output before becoming
    // ready.
    if (got <= 0) throw std::runtime_error(program + " ended before it was ready");
    if (c != '\n') {
      line.push_back(c);
    } else if (line == ready_line) {
      break;
    } else {
      line.clear();
    }
  }
}

RunningChild::~RunningChild() {
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Reaps the killed child so no zombie remains, retrying only when interrupted.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  close(input_);
  close(output_);
}

// Sends the signal and returns without waiting for any effect.
void RunningChild::signal(int signal_number) const { ::kill(pid_, signal_number); }

}  // namespace corvane::testing
