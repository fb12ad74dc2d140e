#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::config {

// One embedded file: its absolute path and one Brotli stream of its content.
struct EmbeddedFile {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

// The page's files, fixed at build time. Paths are absolute and compared exactly.
class AssetTable {
 public:
  virtual ~AssetTable() = default;
  virtual std::optional<std::span<const std::uint8_t>> find(std::string_view path) const = 0;
  virtual std::vector<std::string_view> paths() const = 0;
  // The module script's digest in content-security-policy source form, or empty.
  virtual std::string_view script_hash() const = 0;
};

class EmbeddedAssetTable final : public AssetTable {
 public:
  EmbeddedAssetTable(std::span<const EmbeddedFile> files, std::string_view script_hash)
      : files_(files), script_hash_(script_hash) {}

  std::optional<std::span<const std::uint8_t>> find(std::string_view path) const override;
  std::vector<std::string_view> paths() const override;
  std::string_view script_hash() const override { return script_hash_; }

 private:
  std::span<const EmbeddedFile> files_;
  std::string_view script_hash_;
};

struct ResolvedAsset {
  std::string path;
  std::span<const std::uint8_t> brotli;
};

// The file that answers a request path: without one trailing "/", empty as
// "/index.html", then the path itself, with ".html", with "/index.html", and
// finally the page shell.
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path);

std::string_view content_type_for(std::string_view path);

Result<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stream);

}  // namespace corvane::config
