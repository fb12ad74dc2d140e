#include "app/disable_flag.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "connection/codec/debug_text.h"
#include "logging/log.h"

namespace corvane::app {

Result<bool> is_disabled(const platform::KnownFolders& folders) {
  auto program_files = folders.program_files_x86();
  if (!program_files) return std::move(program_files).error();
  std::string quoted;
  append_debug_text(quoted, program_files->string());
  LOG_INFO("tessary_lib", "program files dir: {}", quoted);

  // The Velmora folder is asked for by name, so a build that places it
  // elsewhere keeps the flag beside the binary the watchdog starts.
  auto velmora = folders.velmora();
  if (!velmora) return std::move(velmora).error();
  std::error_code failure;
  const auto flag = std::filesystem::status(*velmora / kDisableFlagName, failure);
  return !failure && std::filesystem::exists(flag);
}

}  // namespace corvane::app
