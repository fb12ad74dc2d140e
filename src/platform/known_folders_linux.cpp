#include "platform/known_folders.h"
#include "platform/password_entry_linux.h"

namespace corvane::platform {
namespace {

// The Velmora folder is a build setting, never taken from the environment, so
// the watchdog and every user's tray agree on it.
class LinuxKnownFolders final : public KnownFolders {
 public:
  Result<std::filesystem::path> program_files_x86() const override {
    return std::filesystem::path(CORVANE_VELMORA_DIR).parent_path();
  }

  Result<std::filesystem::path> velmora() const override {
    return std::filesystem::path(CORVANE_VELMORA_DIR);
  }

  // The home folder from the password database: $HOME may name someone else's.
  Result<std::filesystem::path> user_profile() const override {
    auto entry = effective_user_entry();
    if (!entry || entry->home.empty()) return Error("the effective user has no home folder");
    return std::filesystem::path(entry->home);
  }
};

}  // namespace

const KnownFolders& system_known_folders() {
  static const auto* const folders = new LinuxKnownFolders();
  return *folders;
}

}  // namespace corvane::platform
