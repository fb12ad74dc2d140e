/*
 * Prepares the standard streams at startup: descriptors 0 to 2 found closed are reopened on
 * /dev/null, and SIGPIPE is ignored. A flag remembers that standard output started closed, so
 * has_parent_console stays false after the null device takes its number.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/console.h"

namespace corvane::platform {
namespace {

std::atomic<bool> standard_output_connected{true};

bool is_open(int descriptor) {
  // Only EBADF means closed; fcntl failing for any other reason counts as open.
  return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

void write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // Zero bytes written or a real error ends the write and drops the rest of the text.
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void claim_standard_streams() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (is_open(descriptor)) continue;
    if (descriptor == STDOUT_FILENO) standard_output_connected = false;
    const int null_device = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // The loop fills lower numbers first, so open normally returns `descriptor` itself; dup2
    // covers any other number.
    if (null_device >= 0 && null_device != descriptor) {
      dup2(null_device, descriptor);
      close(null_device);
    }
  }
  // Writes to a closed pipe then fail with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

bool has_parent_console() {
  return standard_output_connected && is_open(STDOUT_FILENO);
}

void write_standard_output(std::string_view text) {
  write_all(STDOUT_FILENO, text);
}

void write_standard_error(std::string_view text) {
  write_all(STDERR_FILENO, text);
}

}  // namespace corvane::platform
