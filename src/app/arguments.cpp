/*
 * Spots the version query; index 0 holds the program path, so at least two arguments are needed.
 */
#include "app/arguments.h"

namespace corvane::app {

bool asks_for_version(std::span<const std::string_view> arguments) {
  if (arguments.size() < 2) return false;
  const std::string_view first = arguments[1];
  return first == "--version" || first == "-v" || first == "version";
}

}  // namespace corvane::app
