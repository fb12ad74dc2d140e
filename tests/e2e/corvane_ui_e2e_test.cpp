// corvane-ui, the real program, under an X display against the grpc++ test
// agent: the agent's list reaches the page as an event, the page shows the
// reminder, and a press on its button acknowledges the notification to the agent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/sample_notification.h"
#include "agent/test_agent.h"
#include "agent/test_runtime.h"

extern char** environ;

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::Stream;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  for (const auto deadline = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// What a shell command printed; empty when it failed.
std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return {};
  std::string output;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get())) output += buffer.data();
  return output;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// This process's environment with `extra` in front (the first of a name wins).
std::vector<std::string> environment_with(std::vector<std::string> extra) {
  for (char** entry = environ; *entry; ++entry) extra.emplace_back(*entry);
  return extra;
}

// The home folder that the password database gives this process's user.
std::string user_home() {
  const passwd* user = ::getpwuid(::geteuid());
  return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// `program` in a mount namespace of its own where `home` stands in for the
// user's home folder: corvane-ui takes its profile from the password
// database, not from HOME, and keeps its log and browser data there.
std::vector<std::string> in_private_home(const std::string& program, const std::string& home) {
  std::vector<std::string> command{"/usr/bin/unshare"};
  if (::geteuid() != 0) command.emplace_back("--map-current-user");
  for (const auto* part :
       {"--mount", "--propagation", "private", "sh", "-c", "mount --bind \"$1\" \"$2\" && exec \"$3\"", "sh"})
    command.emplace_back(part);
  for (const auto& part : {home, user_home(), program}) command.push_back(part);
  return command;
}

// `command` running with `environment`, its output in `log_path`; terminated
// when the object goes.
class RunningProgram {
 public:
  RunningProgram(std::vector<std::string> command, std::vector<std::string> environment,
                 const std::string& log_path) {
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningProgram() { terminate(); }
  // Ends the program as the end of a session does (SIGTERM) and waits for its end.
  void terminate() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits for the end of a command that ends by itself; its exit status.
  int wait() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// The X window of window main while it is shown.
std::optional<std::string> visible_window_main() {
  const auto ids = output_of("xdotool search --onlyvisible --name '^tessary$' 2>/dev/null");
  if (ids.empty()) return std::nullopt;
  return ids.substr(0, ids.find('\n'));
}

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

Geometry geometry_of(const std::string& window) {
  Geometry geometry;
  std::istringstream lines(output_of("xdotool getwindowgeometry --shell " + window));
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const auto key = line.substr(0, equals);
    const int number = std::atoi(line.c_str() + equals + 1);
    if (key == "X") geometry.x = number;
    if (key == "Y") geometry.y = number;
    if (key == "WIDTH") geometry.width = number;
    if (key == "HEIGHT") geometry.height = number;
  }
  return geometry;
}

// A home folder of the test's own, or why there can be none here.
std::optional<std::string> private_home(const testing::TempFolder& folder) {
  const auto home = folder.file("home");
  std::filesystem::create_directories(home);
  if (user_home().empty() || !std::filesystem::is_directory(user_home())) return std::nullopt;
  RunningProgram probe(in_private_home("/bin/true", home), environment_with({}), folder.file("probe.log"));
  if (!probe.started() || probe.wait() != 0) return std::nullopt;
  return home;
}

// Whether corvane-ui wrote its daily log under `home`.
bool has_log(const std::string& home) {
  const auto logs = std::filesystem::path(home) / ".local/share/com.velmora.tessary/Logs";
  std::error_code ignored;
  return std::filesystem::is_directory(logs, ignored) && !std::filesystem::is_empty(logs, ignored);
}

TEST(CorvaneUi, ReminderFromTheAgentIsShownAndAcknowledged) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-display.sh provides one)";
  if (!CORVANE_WEB_UI_BUILT) GTEST_SKIP() << "corvane-ui embeds the host's test page (CORVANE_EMBED_HOST_TEST_PAGE)";
  const testing::TempFolder folder;
  const auto home = private_home(folder);
  if (!home) GTEST_SKIP() << "cannot give corvane-ui a home folder of its own here (a mount namespace)";
  testing::TestAgent agent(folder.file("tessary.sock"));
  ASSERT_TRUE(agent.start());
  const auto log_path = folder.file("corvane-ui.log");
  // Without the accessibility bridge, as scripts/run.sh runs it: the bridge keeps
  // allocations that a leak check would report.
  RunningProgram program(in_private_home(CORVANE_UI_PROGRAM, *home),
                         environment_with({"TESSARY_PIPE=" + agent.socket_path(), "NO_COLOR=1",
                                           "NO_AT_BRIDGE=1", "HOME=" + user_home()}),
                         log_path);
  ASSERT_TRUE(program.started());

  // The page has loaded and fetched the (still empty) latest list.
  ASSERT_TRUE(agent.wait_for_streams_opened(Stream::notifications, 1, 30s));
  ASSERT_TRUE(eventually(
      [&] { return read_file(log_path).find("Got 0 initial notifications") != std::string::npos; }, 30s))
      << read_file(log_path);
  EXPECT_FALSE(visible_window_main().has_value());

  // Only the event can show the reminder now (the page listened before it
  // fetched); the list goes again while the window has not shown.
  std::optional<std::string> window;
  for (int attempt = 0; attempt < 20 && !window; ++attempt) {
    agent.push(Stream::notifications, testing::sample_notifications_body(std::chrono::system_clock::now()));
    eventually([&] { return (window = visible_window_main()).has_value(); }, 1s);
  }
  ASSERT_TRUE(window.has_value()) << read_file(log_path);

  // The view's button sits above the footer at the bottom of window main.
  std::this_thread::sleep_for(500ms);
  const auto frame = geometry_of(*window);
  ASSERT_GT(frame.height, 200);
  output_of("xdotool mousemove --sync " + std::to_string(frame.x + frame.width / 2) + " " +
            std::to_string(frame.y + frame.height - 92) + " click 1");
  EXPECT_TRUE(eventually([&] { return !agent.accepted_ids().empty(); }, 10s)) << read_file(log_path);
  EXPECT_EQ(agent.accepted_ids(), std::vector<std::string>{"sample-reboot-1"});

  const auto log = read_file(log_path);
  std::size_t previous = 0;
  for (const auto* record :
       {"INFO tessary_lib: Logging initialized", "INFO tessary_lib: program files dir: \"",
        "INFO tessary_lib: Starting corvane-ui, version: 2.0.0",
        "ERROR tessary_lib: Failed to get tray by id", "INFO tessary_lib: App is ready",
        "INFO tessary_lib::connection::agent: Emitting 1 notifications"}) {
    const auto at = log.find(record);
    ASSERT_NE(at, std::string::npos) << record << "\n" << log;
    EXPECT_GT(at, previous) << record << " is out of order\n" << log;
    previous = at;
  }
  EXPECT_TRUE(has_log(*home)) << "the daily log belongs in the test's home folder";

  // A sanitizer build checks for leaks when SIGTERM ends it; a report fails.
  program.terminate();
  const auto ended = read_file(log_path);
  EXPECT_EQ(ended.find("SUMMARY: "), std::string::npos) << ended;
}

// The watchdog starts corvane-ui with these variables alone (those it finds
// for the user's session); every other setting has its default.
TEST(CorvaneUi, StartsWithTheWatchdogsEnvironmentAlone) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-display.sh provides one)";
  if (!CORVANE_WEB_UI_BUILT) GTEST_SKIP() << "corvane-ui embeds the host's test page, which fetches no notifications";
  const testing::TempFolder folder;
  const auto home = private_home(folder);
  if (!home) GTEST_SKIP() << "cannot give corvane-ui a home folder of its own here (a mount namespace)";
  std::vector<std::string> environment{"SystemRoot=C:\\Windows", "HOME=" + user_home()};
  for (const auto* name :
       {"DISPLAY", "XAUTHORITY", "USER", "PATH", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  const auto log_path = folder.file("corvane-ui.log");
  const RunningProgram program(in_private_home(CORVANE_UI_PROGRAM, *home), environment, log_path);
  ASSERT_TRUE(program.started());

  EXPECT_TRUE(eventually(
      [&] { return read_file(log_path).find("Got 0 initial notifications") != std::string::npos; }, 30s))
      << read_file(log_path);
  const auto log = read_file(log_path);
  EXPECT_NE(log.find("App is ready"), std::string::npos) << log;
  EXPECT_NE(log.find("Connecting to tessary named pipe: /run/velmora/tessary.sock"), std::string::npos)
      << log;
  EXPECT_TRUE(has_log(*home)) << "the daily log belongs in the test's home folder";
}

}  // namespace
}  // namespace corvane
