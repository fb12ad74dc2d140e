/*
 * Declares the compiled-in configuration types and the AppContext that gathers them. AppContext
 * owns an AppConfig, the PackageInfo, the asset table through a unique pointer and the command
 * authority. Its page scripts and icon pixels are only views, so their storage must outlive the
 * context. WindowConfig's member defaults apply to any setting that is not given.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "config/command_authority.h"

namespace corvane::config {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// One window's settings. Defaults are what a window gets when a setting is not given.
struct WindowConfig {
  // Empty by default. build_context sets it to "main", the label that make_main_window_authority's
  // grants name.
  std::string label;
  bool create_at_startup = true;
  std::string url = "index.html";
  std::string title = "tessary";
  LogicalSize inner_size{800, 600};
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool shadow = true;
  bool focus = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool skip_taskbar = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool fullscreen = false;
  bool maximized = false;
  bool center = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool accept_first_mouse = false;
  bool hidden_title = false;
};

struct SecurityConfig {
  // Both policies are absent by default, and the context built in app_context.cpp sets neither.
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_prototype = false;
  bool isolation = false;
  std::map<std::string, std::string> headers;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::vector<std::string> capabilities;
};

struct BuildConfig {
  std::string dev_url;
  std::string frontend_dist;
};

struct BundleConfig {
  std::vector<std::string> icons;
};

struct AppConfig {
  std::string identifier;
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::optional<std::string> main_binary_name;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool global_page_api = false;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, std::string> plugins;
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Renders as "major.minor.patch", for example "1.2.3".
  std::string text() const;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "1.2.3" with no pre-release or build part.
std::optional<SemanticVersion> parse_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string package_name;
};

// An 8-bit RGBA image, rows top to bottom, no padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Does not own the pixels and should hold width × height × 4 bytes: a 256 × 256 icon needs
  // 262144.
  std::span<const std::uint8_t> pixels;
};

// The application's whole compiled-in configuration; built once, then only read.
struct AppContext {
  AppConfig config;
  PackageInfo package;
  // Owned by the context. Spans returned by find point into the table's embedded arrays, not into
  // this object.
  std::unique_ptr<AssetTable> assets;
  // These are views, so their text must outlive the context. shell_page_script returns a string
  // literal.
  std::vector<std::string_view> page_scripts;  // added to every page's initialisation script
  RgbaImage default_window_icon;
  CommandAuthority authority;
};

AppContext build_context();

}  // namespace corvane::config
