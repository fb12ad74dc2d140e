/*
 * Answers variable lookups only from a map that the test fills, never from the real environment.
 */
#pragma once

#include <map>
#include <string>

#include "platform/environment.h"

namespace corvane::testing {

// Variables given by the test; everything else is unset.
class FakeEnvironment final : public platform::Environment {
 public:
  FakeEnvironment() = default;
  FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> variables)
      : variables_(variables) {}

  // Overwrites any existing value with the same name.
  void set(std::string name, std::string value) { variables_[std::move(name)] = std::move(value); }

  std::optional<std::string> get(std::string_view name) const override {
    // The map's keys are std::string, so the view is copied into one for the lookup.
    const auto found = variables_.find(std::string(name));
    if (found == variables_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, std::string> variables_;
};

}  // namespace corvane::testing
