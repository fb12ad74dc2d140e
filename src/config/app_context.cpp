/*
 * Assembles the compiled-in application context: one main window, build and bundle paths, the
 * embedded UI assets, the shell page script, the 256-pixel default icon and the main window's
 * command grants. Version text is parsed strictly into three decimal numbers.
 */
#include "config/app_context.h"

#include <charconv>

#include "config/embedded.h"
#include "config/shell_page_script.h"

namespace corvane::config {
namespace {

constexpr std::uint32_t kIconSide = 256;

// Differs from the WindowConfig defaults: hidden at start, frameless, transparent, fixed in size,
// shadowless, with its title hidden.
WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "tessary";
  window.inner_size = {800, 600};
  window.visible = false;
  window.decorations = false;
  window.transparent = true;
  window.resizable = false;
  window.shadow = false;
  window.hidden_title = true;
  return window;
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // Leading zeros are refused, so "01" fails while "0" passes. from_chars also fails on overflow,
  // a sign or trailing characters.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string SemanticVersion::text() const {
  return fmt::format("{}.{}.{}", major, minor, patch);
}

std::optional<SemanticVersion> parse_version(std::string_view text) {
  SemanticVersion version;
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    if (!parse_number(text.substr(0, dot), *parts[i])) return std::nullopt;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return version;
}

AppContext build_context() {
  AppConfig config;
  config.identifier = "com.velmora.tessary";
  config.windows = {main_window()};
  config.build = {"http://localhost:1420", "../dist"};
  config.bundle = {{"icons/icon.icns", "icons/vl-logo.png"}};
  config.global_page_api = true;

  auto assets = make_ui_asset_table();
  // value() throws if this literal stops parsing, and build_context_on_thread turns such an
  // exception into an Error.
  PackageInfo package{"tessary", parse_version("0.0.0").value(), "tessary"};
  return AppContext{std::move(config),
                    std::move(package),
                    std::move(assets),
                    {shell_page_script()},
                    RgbaImage{kIconSide, kIconSide, default_window_icon_rgba()},
                    make_main_window_authority()};
}

}  // namespace corvane::config
