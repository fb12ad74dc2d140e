#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "config/asset_table.h"

// Made at build time by embed_files.

// The web UI's build output (the host's test page while the web UI is not built).
std::unique_ptr<corvane::config::AssetTable> make_ui_asset_table();

// The default window icon, 256 x 256 RGBA.
std::span<const std::uint8_t> default_window_icon_rgba();
