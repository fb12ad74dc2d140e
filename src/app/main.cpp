#include <cstdio>
#include <string_view>

#include "logging/log.h"

int main(int argc, char** argv) {
  if (argc >= 2) {
    const std::string_view first = argv[1];
    if (first == "--version" || first == "-v" || first == "version") {
      std::puts("Agent tray version: 2.0.0");
      return 0;
    }
  }
  LOG_INFO("tessary_lib", "Starting corvane-ui, version: 2.0.0");
  return 0;
}
