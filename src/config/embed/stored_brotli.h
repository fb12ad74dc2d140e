#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace corvane::config {

// A Brotli stream that holds `content` in uncompressed meta-blocks: 4 bytes
// more than the content for files up to 64 KiB. For data that is already
// compressed, such as PNG images.
std::vector<std::uint8_t> stored_brotli(std::span<const std::uint8_t> content);

}  // namespace corvane::config
