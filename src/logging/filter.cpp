/*
 * Parses comma-separated level directives and decides, per record, whether its level and target
 * pass. parse_directives splits the text on commas, trims each item, skips blank ones and stops at
 * the first bad one. The Filter constructor computes once the most verbose level that any
 * directive enables, so allows can reject most records without scanning. allows then picks the
 * directive with the longest prefix of the target and compares the record's level with it.
 */
#include "logging/filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace corvane::logging {
namespace {

// Strips leading and trailing whitespace by narrowing the view, without copying. All-blank input
// becomes empty.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Compares byte by byte after tolower. std::ranges::equal also requires equal lengths, so a
  // prefix of a level name never matches.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// known tells "off" apart from an unknown word, since neither carries a level.
struct ParsedLevel {
  bool known = false;
  std::optional<Level> level;  // nullopt: off
};

ParsedLevel parse_level(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Level>, 5> kLevels{{{"trace", Level::trace},
                                                                              {"debug", Level::debug},
                                                                              {"info", Level::info},
                                                                              {"warn", Level::warn},
                                                                              {"error", Level::error}}};
  for (const auto& [name, level] : kLevels)
    if (equals_ignoring_case(word, name)) return {true, level};
  // Any word not listed is unknown, except "off", which is known and carries no level.
  return {equals_ignoring_case(word, "off"), std::nullopt};
}

// Text without '=' is a bare level with an empty target, which matches every target. A blank
// target fails, so "=info" is an error. "app=" fails afterwards because the empty word is not a
// level. In "a=b=c" the word is "b=c", which is also rejected.
Result<Directive> parse_directive(std::string_view text) {
  const auto equals = text.find('=');
  const std::string_view target = equals == std::string_view::npos ? "" : trim(text.substr(0, equals));
  const std::string_view word = equals == std::string_view::npos ? text : trim(text.substr(equals + 1));
  if (equals != std::string_view::npos && target.empty())
    return Error(fmt::format("invalid filter directive \"{}\": no target before \"=\"", text));
  const auto parsed = parse_level(word);
  if (!parsed.known)
    return Error(fmt::format(
        "invalid filter directive \"{}\": \"{}\" is not a level (trace, debug, info, warn, error or off)",
        text, word));
  return Directive{std::string(target), parsed.level};
}

}  // namespace

Result<std::vector<Directive>> parse_directives(std::string_view text) {
  std::vector<Directive> directives;
  while (true) {
    const auto comma = text.find(',');
    // On the last pass substr(0, npos) takes the rest of the text. For example, " app = debug ,,
    // warn" yields app=debug and then warn, with the empty middle item skipped.
    const auto item = trim(text.substr(0, comma));
    if (!item.empty()) {
      auto directive = parse_directive(item);
      if (!directive) return std::move(directive).error();
      directives.push_back(std::move(*directive));
    }
    if (comma == std::string_view::npos) return directives;
    text.remove_prefix(comma + 1);
  }
}

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {
  for (const auto& directive : directives_) {
    if (!directive.level) continue;
    // most_verbose_ ends as the smallest level among the directives that are not off, and
    // allows_any_ records that at least one exists. With info, app=debug and db=off the result is
    // debug; off directives never lower it.
    most_verbose_ = allows_any_ ? std::min(most_verbose_, *directive.level) : *directive.level;
    allows_any_ = true;
  }
}

Result<Filter> Filter::from_variable(const std::optional<std::string>& variable) {
  std::vector<Directive> directives;
  if (variable) {
    auto parsed = parse_directives(*variable);
    if (!parsed) return std::move(parsed).error();
    directives = std::move(*parsed);
  }
  // A missing, empty or all-blank variable falls back to info for every target.
  if (directives.empty()) directives.push_back({"", Level::info});
  // Appended last, so it wins a tie with any "tessary" directive from the variable. Only a
  // strictly longer prefix, such as tessary::net, overrides it, and only for targets under that
  // prefix.
  directives.push_back({"tessary", Level::debug});
  return Filter(std::move(directives));
}

bool Filter::allows(Level level, std::string_view target) const {
  // A level below every enabled directive is refused without scanning. Prefixes are plain string
  // prefixes, so "app" also matches "apple". With info and app=warn, an info record for app::ui is
  // refused by app=warn even though the bare info directive would take it.
  if (!allows_any_ || level < most_verbose_) return false;
  const Directive* governing = nullptr;
  for (const auto& directive : directives_) {
    if (!target.starts_with(directive.target_prefix)) continue;
    if (governing == nullptr || directive.target_prefix.size() >= governing->target_prefix.size())
      governing = &directive;
  }
  return governing != nullptr && governing->level && level >= *governing->level;
}

}  // namespace corvane::logging
