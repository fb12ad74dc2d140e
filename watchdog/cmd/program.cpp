#include "cmd/program.h"

#include <cstdlib>

#include "config/agent_resource.h"
#include "config/paths.h"

namespace watchdog::cmd {

program::~program() {
  // A program dropped without Stop still ends its engine before it goes.
  if (cancelFunc) cancelFunc();
  if (runTask_.joinable()) runTask_.join();
}

MaybeError program::Start(service::Service& /*s*/) {
  auto [ctx, cancel] = WithCancel(Context());
  // Set before the task exists, so a Stop that comes at once still cancels it.
  cancelFunc = std::move(cancel);
  runTask_ = std::thread([this, ctx = std::move(ctx)] { run(ctx); });
  return std::nullopt;
}

MaybeError program::Stop(service::Service& /*s*/) {
  if (!cancelFunc) return std::nullopt;
  cancelFunc();
  if (runTask_.joinable()) runTask_.join();
  return std::nullopt;
}

void program::run(const Context& ctx) {
  const char* systemRoot = std::getenv("SystemRoot");
  const auto engine =
      build_(config::ProcessPaths().TrayPath, std::make_shared<agent_resource::AgentResource>(),
             {WithEnvironmentVariables({{"SystemRoot", systemRoot == nullptr ? "" : systemRoot}})});
  engine->Run(ctx);
}

}  // namespace watchdog::cmd
