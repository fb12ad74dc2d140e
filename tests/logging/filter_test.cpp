/*
 * Checks how Filter reads the logging variable and which level and target pairs it lets through.
 * Without a variable, the own targets pass from DEBUG and all others from INFO. Directives then
 * govern by the longest matching target prefix, and unreadable ones are refused with an exact
 * error text.
 */
#include "logging/filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::logging {
namespace {

struct FilterCase {
  std::string_view name;
  std::optional<std::string> variable;
  Level level;
  std::string_view target;
  bool passes;
};

// A bare level sets the floor for other targets only, so own DEBUG still passes under warn. A
// target directive on its own removes the INFO floor for everything else. Between two directives
// with the same prefix, the later one wins.
const FilterCase kFilterCases[] = {
    {"unset: own DEBUG passes", std::nullopt, Level::debug, "tessary_lib", true},
    {"unset: own module DEBUG passes", std::nullopt, Level::debug, "tessary_lib::connection::grpc", true},
    {"unset: own TRACE does not", std::nullopt, Level::trace, "tessary_lib", false},
    {"unset: foreign INFO passes", std::nullopt, Level::info, "h2::codec", true},
    {"unset: foreign DEBUG does not", std::nullopt, Level::debug, "h2::codec", false},
    {"empty is unset", "", Level::info, "h2::codec", true},
    {"blank entries only are unset", " , ,", Level::info, "h2::codec", true},
    {"warn: own DEBUG still passes", "warn", Level::debug, "tessary_lib", true},
    {"warn: foreign INFO does not", "warn", Level::info, "h2::codec", false},
    {"warn: foreign WARN passes", "warn", Level::warn, "h2::codec", true},
    {"levels ignore case", "WARN", Level::info, "h2::codec", false},
    {"longer prefix governs its module", "tessary_lib::connection=error", Level::warn,
     "tessary_lib::connection::grpc", false},
    {"longer prefix leaves siblings alone", "tessary_lib::connection=error", Level::debug,
     "tessary_lib::helpers::window_sizing", true},
    {"longer prefix may open TRACE", "tessary_lib=trace", Level::trace, "tessary_lib::connection::conn",
     true},
    {"target-only directive gives no INFO default", "h2=debug", Level::info, "hyper", false},
    {"target-only directive admits its target", "h2=debug", Level::debug, "h2::proto", true},
    {"the own directive overrides the same prefix", "tessary=error", Level::debug, "tessary_lib", true},
    {"bare level is least specific", "h2=error,trace", Level::warn, "h2::codec", false},
    {"bare level covers the rest", "h2=error,trace", Level::trace, "hyper", true},
    {"off silences a prefix", "info,hyper=off", Level::error, "hyper::client", false},
    {"later directive wins a tie", "h2=error,h2=debug", Level::debug, "h2", true},
    {"blanks around items are ignored", " h2 = debug , warn ", Level::debug, "h2", true},
};

TEST(Filter, LongestMatchingPrefixGoverns) {
  for (const auto& c : kFilterCases) {
    SCOPED_TRACE(c.name);
    // A missing variable means unset; empty or blank-only text reads the same way.
    const auto filter = Filter::from_variable(c.variable);
    ASSERT_TRUE(filter.ok());
    EXPECT_EQ(filter->allows(c.level, c.target), c.passes);
  }
}

// Built from explicit directives, with no default added: a target no directive matches passes
// nothing, not even ERROR. The prefix is plain text, so the tessary directive also governs
// tessary_lib.
TEST(Filter, NoMatchingDirectiveDoesNotPass) {
  const Filter filter({{"tessary", Level::trace}});
  EXPECT_FALSE(filter.allows(Level::error, "h2"));
  EXPECT_TRUE(filter.allows(Level::trace, "tessary_lib"));
}

struct BadDirectiveCase {
  std::string_view text;
  std::string_view error;
};

// Each error quotes the whole directive, then names the bad part; an empty level after "=" is
// reported as the empty text, while a missing target has its own message.
const BadDirectiveCase kBadDirectives[] = {
    {"tessary_lib=bogus",
     "invalid filter directive \"tessary_lib=bogus\": \"bogus\" is not a level (trace, debug, info, warn, "
     "error or "
     "off)"},
    {"info,verbose",
     "invalid filter directive \"verbose\": \"verbose\" is not a level (trace, debug, info, warn, "
     "error or off)"},
    {"h2=", "invalid filter directive \"h2=\": \"\" is not a level (trace, debug, info, warn, error or off)"},
    {"=debug", "invalid filter directive \"=debug\": no target before \"=\""},
};

TEST(Filter, UnparsableDirectivesAreErrors) {
  for (const auto& c : kBadDirectives) {
    SCOPED_TRACE(c.text);
    const auto filter = Filter::from_variable(std::string(c.text));
    ASSERT_FALSE(filter.ok());
    EXPECT_EQ(filter.error().text(), c.error);
  }
}

}  // namespace
}  // namespace corvane::logging
