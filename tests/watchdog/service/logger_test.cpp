/*
 * Tests text joining and the two loggers. PrintText joins values into one line. consoleLogger
 * passes each record, prefixed with a level letter and the time of day from an injected clock, to
 * an injected line sink. syslogLogger sends one datagram per record to a Unix socket path,
 * exercised against a LogReceiver bound in a temporary folder. The syslog tests cover opening with
 * no reader, a reader that vanished (the error is returned and also passed to the error sink) and
 * a reader that came back.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "service/console.h"
#include "service/syslog_logger_linux.h"
#include "temp_folder.h"

namespace watchdog::testing {
namespace {

using namespace std::chrono_literals;

// A blank goes only between two neighbouring values that are not text, so "a",1,2,"b","c" gives
// "a1 2bc". Booleans print as words and an Error prints as its text.
TEST(PrintText, PutsABlankOnlyBetweenTwoValuesThatAreNotText) {
  EXPECT_EQ(service::PrintText("failed to run service error=", "boom"), "failed to run service error=boom");
  EXPECT_EQ(service::PrintText(1, 2), "1 2");
  EXPECT_EQ(service::PrintText("a", 1, 2, "b", std::string("c")), "a1 2bc");
  EXPECT_EQ(service::PrintText(true, Error("e")), "true e");
  EXPECT_EQ(service::PrintText(), "");
}

// 2026-12-17 04:05:06 in local time.
std::chrono::system_clock::time_point localMoment() {
  // Built with mktime from local fields so the expected "04:05:06" holds in any time zone. tm_year
  // counts from 1900, tm_mon counts from zero, and tm_isdst -1 lets mktime decide on daylight
  // saving.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 7;
  local.tm_hour = 4;
  local.tm_min = 5;
  local.tm_sec = 6;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

TEST(ConsoleLogger, WritesPrefixedLinesWithTheTimeOfDay) {
  std::vector<std::string> lines;
  service::consoleLogger logger([&](std::string_view line) { lines.emplace_back(line); }, localMoment);

  // Each log call returns an empty MaybeError on success.
  EXPECT_FALSE(logger.Error("failed to run service error=", "boom"));
  EXPECT_FALSE(logger.Warning("careful\n"));
  EXPECT_FALSE(logger.Info("two\nlines"));

  // A newline is added only when the record lacks one, so "careful\n" is not doubled. Inner
  // newlines stay within the one line handed to the sink.
  EXPECT_EQ(lines, (std::vector<std::string>{"E: 04:05:06 failed to run service error=boom\n",
                                             "W: 04:05:06 careful\n", "I: 04:05:06 two\nlines\n"}));
}

// A datagram socket that stands in for the system log.
class LogReceiver {
 public:
  // strncpy copies at most sizeof sun_path - 1 bytes into a zeroed struct, so the path stays
  // terminated. A failed bind marks the test failed without stopping the constructor.
  explicit LogReceiver(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "bind";
  }
  ~LogReceiver() { Close(); }
  LogReceiver(const LogReceiver&) = delete;
  LogReceiver& operator=(const LogReceiver&) = delete;

  std::string Receive() {
    char buffer[2048];
    // MSG_DONTWAIT makes an empty socket return at once with "<nothing>" instead of hanging the
    // test.
    const ssize_t count = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return count < 0 ? std::string("<nothing>") : std::string(buffer, static_cast<std::size_t>(count));
  }

  // The log's reader is gone: its socket with it.
  void Close() {
    // fd_ set to -1 makes a second Close, such as the one in the destructor, do nothing.
    if (fd_ < 0) return;
    close(fd_);
    // Removing the path makes the logger's next connect fail with "No such file or directory".
    unlink(path_.c_str());
    fd_ = -1;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Expected form: "<PRI>Mmm dd hh:mm:ss ident[pid]: message", with the day padded to two characters
// by a blank and no trailing newline. PRI is facility 3 times 8 plus severity: 27 for error (3),
// 28 for warning (4) and 30 for informational (6).
TEST(SyslogLogger, WritesOneDatagramPerRecordInTheLocalSyslogForm) {
  TempFolder folder;
  LogReceiver receiver(folder.path() / "log");
  auto logger = service::syslogLogger::Open(folder.path() / "log", "watchdog", {}, localMoment);
  ASSERT_TRUE(logger.Ok()) << logger.Err().Text();

  EXPECT_FALSE(logger.Value()->Error("failed to run service error=boom"));
  EXPECT_FALSE(logger.Value()->Warning("careful"));
  EXPECT_FALSE(logger.Value()->Info("fine"));

  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(receiver.Receive(),
            "<27>Dec  7 04:05:06 watchdog[" + pid + "]: failed to run service error=boom");
  EXPECT_EQ(receiver.Receive(), "<28>Dec  7 04:05:06 watchdog[" + pid + "]: careful");
  EXPECT_EQ(receiver.Receive(), "<30>Dec  7 04:05:06 watchdog[" + pid + "]: fine");
}

TEST(SyslogLogger, AMissingLogIsAFailureToOpen) {
  TempFolder folder;
  // No receiver is bound, so Open itself fails. No clock is passed.
  auto logger = service::syslogLogger::Open(folder.path() / "log", "watchdog", {});
  ASSERT_FALSE(logger.Ok());
  EXPECT_EQ(logger.Err().Text(), "failed to connect to the system log at " +
                                     (folder.path() / "log").string() + ": No such file or directory");
}

TEST(SyslogLogger, ALogThatWentAwayIsAFailureToWriteAndGoesToTheSink) {
  TempFolder folder;
  LogReceiver receiver(folder.path() / "log");
  std::vector<std::string> delivered;
  auto logger = service::syslogLogger::Open(folder.path() / "log", "watchdog",
                                            [&](const Error& error) { delivered.push_back(error.Text()); });
  ASSERT_TRUE(logger.Ok());
  // With the socket gone, the next write fails. Its error wraps the reconnect failure, and the
  // same text reaches the sink.
  receiver.Close();

  const MaybeError error = logger.Value()->Error("failed to run service error=boom");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Text(), "failed to write to the system log: failed to connect to the system log at " +
                               (folder.path() / "log").string() + ": No such file or directory");
  EXPECT_EQ(delivered, std::vector<std::string>{error->Text()});
}

TEST(SyslogLogger, ALogReaderThatCameBackIsReachedAgain) {
  TempFolder folder;
  // Held in an optional so it can be destroyed and rebuilt at the same path.
  std::optional<LogReceiver> receiver(std::in_place, folder.path() / "log");
  auto logger = service::syslogLogger::Open(folder.path() / "log", "watchdog", {});
  ASSERT_TRUE(logger.Ok());
  receiver.reset();
  receiver.emplace(folder.path() / "log");

  // The logger was opened against the first socket, yet reaches the new one without error, so a
  // write reconnects by path.
  EXPECT_FALSE(logger.Value()->Error("again"));
  EXPECT_NE(receiver->Receive().find("]: again"), std::string::npos);
}

}  // namespace
}  // namespace watchdog::testing
