/*
 * Plays both the current user and the known folders. The name and profile come from the
 * constructor and yield an error when absent, while the two program folders are fixed paths that
 * always succeed.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/current_user.h"
#include "platform/known_folders.h"

namespace corvane::testing {

// A user with a name and a profile folder; either may be missing.
class FakeUser final : public platform::CurrentUser, public platform::KnownFolders {
 public:
  FakeUser(std::optional<std::string> name, std::optional<std::filesystem::path> profile)
      : name_(std::move(name)), profile_(std::move(profile)) {}

  Result<std::string> name() const override {
    if (!name_) return Error("no user name");
    return *name_;
  }

  // Fixed paths that do not depend on the user.
  Result<std::filesystem::path> program_files_x86() const override { return std::filesystem::path("/opt"); }
  Result<std::filesystem::path> velmora() const override { return std::filesystem::path("/opt/Velmora"); }

  Result<std::filesystem::path> user_profile() const override {
    if (!profile_) return Error("no profile");
    return *profile_;
  }

 private:
  std::optional<std::string> name_;
  std::optional<std::filesystem::path> profile_;
};

}  // namespace corvane::testing
