#pragma once

#include <filesystem>
#include <string>

namespace corvane::testing {

// The throw-away certificate authority and installers that make_test_pki.sh
// made for this test program, once, in a folder removed at exit.
class TestPki {
 public:
  static const TestPki& instance();

  std::filesystem::path file(const std::string& name) const { return folder_ / name; }
  std::string read(const std::string& name) const;

  ~TestPki();

 private:
  TestPki();
  std::filesystem::path folder_;
};

// The smallest PE image a signing tool accepts: headers only, no sections.
std::string minimal_pe_image();

}  // namespace corvane::testing
