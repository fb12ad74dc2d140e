#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "fake_tray_record.h"
#include "fake_tray_run.h"
#include "platform/user_token.h"
#include "temp_folder.h"
#include "test_user.h"

namespace watchdog::testing {

// Tests that start fake-tray as a throw-away user; skipped unless run as root.
class AsTestUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: creates a test user and starts processes as it";
    user_.emplace();
    trayFolder_.emplace();
    // Open to all, so that the test user can run the copy; under a name of its
    // own, so that a snapshot finds only this test's trays.
    std::filesystem::permissions(trayFolder_->path(), std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::others_read |
                                                          std::filesystem::perms::others_exec);
    static int copies = 0;
    tray_.emplace(trayFolder_->path() /
                  ("fake-tray-" + std::to_string(getpid()) + "-" + std::to_string(copies++)));
    auto account = platform::LookUpAccount(user_->uid());
    ASSERT_TRUE(account.Ok() && account.Value());
    token_ = {
        .uid = user_->uid(),
        .account = *account.Value(),
        .desktop = {{"DISPLAY", ":42"}, {"XDG_RUNTIME_DIR", "/run/user/" + std::to_string(user_->uid())}}};
  }

  const TestUser& user() const { return *user_; }
  const FakeTray& tray() const { return *tray_; }
  const platform::UserToken& token() const { return token_; }

  platform::Environment environment() const {
    auto environment = platform::UserEnvironment(token_);
    environment["SystemRoot"] = "/opt/sysroot";
    return environment;
  }

 private:
  std::optional<TestUser> user_;
  std::optional<TempFolder> trayFolder_;
  std::optional<FakeTray> tray_;
  platform::UserToken token_;
};

}  // namespace watchdog::testing
