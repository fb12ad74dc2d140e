// The watchdog as built for the end-to-end test only: the real program, with
// one session of the user named in WATCHDOG_E2E_SESSION_USER in place of the
// login manager's, a short pass, and the installation type read from the
// registry at WATCHDOG_E2E_REGISTRY; the system log is the socket at
// WATCHDOG_E2E_LOG_SOCKET when set.

#include <pwd.h>

#include <cstdlib>

#include "cmd/command.h"
#include "config/paths.h"
#include "e2e_settings.h"
#include "engine/process_watchdog.h"
#include "platform/system.h"
#include "registry/file_registry_linux.h"
#include "service/process_facts.h"
#include "service/service.h"
#include "service/service_linux.h"
#include "sessions/find_active_sessions.h"
#include "sessions/find_processes_by_name.h"

namespace {

using namespace watchdog;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The machine's own accounts and process start, under a session list of one.
class oneUserSessions final : public platform::SessionSystem {
 public:
  Result<std::vector<std::string>> ActiveSessionIDs() const override {
    if (variable(e2e::kSessionUserVariable).empty()) return std::vector<std::string>{};
    return std::vector<std::string>{"e2e"};
  }
  Result<platform::SessionToken> QueryUserToken(const std::string&) const override {
    const std::string name = variable(e2e::kSessionUserVariable);
    const passwd* user = getpwnam(name.c_str());
    if (user == nullptr) return Error("no such user: " + name);
    return platform::SessionToken{.uid = user->pw_uid, .desktop = {}};
  }
  Result<std::optional<platform::UserAccount>> LookUpAccount(std::uint32_t uid) const override {
    return platform::SystemSessions().LookUpAccount(uid);
  }
  Result<std::unique_ptr<platform::ProcessHandle>> StartAsUser(
      const platform::UserToken& token, const std::string& path, const std::vector<std::string>& args,
      const platform::Environment& environment) const override {
    return platform::SystemSessions().StartAsUser(token, path, args, environment);
  }
};

std::unique_ptr<processWatchdog> buildEngine(std::string cmd, std::shared_ptr<MonitoredResource> resource,
                                             const std::vector<WatchdogOption>& options) {
  static const oneUserSessions sessions;
  ProcessFinder finder = [trayPath = cmd](const Context& ctx, const std::string& name) {
    return findProcessesByName(ctx, name, trayPath);
  };
  auto engine = std::make_unique<processWatchdog>(std::move(cmd), std::move(resource), std::move(finder),
                                                  [] { return findActiveSessions(sessions); });
  engine->pollInterval = e2e::kPass;
  engine->registry = std::make_shared<FileRegistryStore>(variable(e2e::kRegistryVariable));
  for (const auto& option : options) option(*engine);
  return engine;
}

}  // namespace

int main(int argc, char** argv) {
  service::PrepareProcess();
  (void)config::ProcessPaths();
  const std::string logSocket = variable(e2e::kLogSocketVariable);
  service::StartUp({logSocket.empty() ? service::LinuxSystem() : service::LinuxSystem(logSocket)},
                   service::RunsAsServiceHere());
  return cmd::Execute(argc, argv, buildEngine);
}
