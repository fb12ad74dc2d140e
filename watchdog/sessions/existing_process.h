#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/process.h"
#include "platform/process_handle.h"

namespace watchdog {

// A tray process, held open by its handle for as long as it is tracked, so a
// process that later takes over its ID is never mistaken for it.
class existingProcess final : public processStatusKiller {
 public:
  // `sid` is the owner's user ID when it is known from the start.
  explicit existingProcess(std::unique_ptr<platform::ProcessHandle> process,
                           std::optional<std::string> sid = std::nullopt);

  bool IsDead(const Context& ctx) override;
  MaybeError Kill(const Context& ctx) override;
  Attrs LogAttributes() const override;
  std::uint32_t PID() const override;
  Result<std::string> UserID(const Context& ctx) override;

 private:
  std::unique_ptr<platform::ProcessHandle> process_;
  std::optional<std::string> sid_;
};

}  // namespace watchdog
