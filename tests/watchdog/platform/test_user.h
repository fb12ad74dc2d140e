#pragma once

#include <sys/types.h>

#include <string>

namespace watchdog::testing {

// A throw-away account with a primary group of its own and one supplementary
// group, removed again at the end. Needs root.
class TestUser {
 public:
  TestUser();
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  gid_t supplementary_gid() const { return supplementary_gid_; }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  gid_t supplementary_gid_ = 0;
};

}  // namespace watchdog::testing
