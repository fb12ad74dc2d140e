#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "logging/log.h"

namespace corvane::logging {

// "level" or "target-prefix=level"; `level` nullopt means off.
struct Directive {
  std::string target_prefix;  // empty: every target
  std::optional<Level> level;

  friend bool operator==(const Directive&, const Directive&) = default;
};

// Parses a comma-separated list of directives. Levels are case-insensitive:
// trace, debug, info, warn, error, off. Blank entries are skipped.
Result<std::vector<Directive>> parse_directives(std::string_view text);

// Decides which records an output takes: the directive with the longest
// matching target prefix governs (a later one wins a tie); a record that no
// directive matches does not pass.
class Filter {
 public:
  explicit Filter(std::vector<Directive> directives);

  // The program's filter: the directives of `variable` (INFO when it gives
  // none), then "tessary=DEBUG", which a longer prefix in `variable` still overrides.
  static Result<Filter> from_variable(const std::optional<std::string>& variable);

  bool allows(Level level, std::string_view target) const;

  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
  Level most_verbose_ = Level::error;
  bool allows_any_ = false;
};

}  // namespace corvane::logging
