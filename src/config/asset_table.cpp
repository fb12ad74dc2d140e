/*
 * Looks up embedded files by exact path, maps a request path to a file with HTML fallbacks, picks
 * a content type by file ending and inflates a file's Brotli stream. resolve_asset returns the
 * matched path with the still-compressed bytes. A caller can pass that path to content_type_for
 * and the bytes to decompress_brotli.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace corvane::config {

std::optional<std::span<const std::uint8_t>> EmbeddedAssetTable::find(std::string_view path) const {
  // This is a linear scan, so with duplicate paths the first entry wins.
  const auto found =
      std::find_if(files_.begin(), files_.end(), [&](const EmbeddedFile& file) { return file.path == path; });
  if (found == files_.end()) return std::nullopt;
  return found->brotli;
}

std::vector<std::string_view> EmbeddedAssetTable::paths() const {
  std::vector<std::string_view> out;
  out.reserve(files_.size());
  for (const auto& file : files_) out.push_back(file.path);
  return out;
}

std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string path(request_path);
  // Only one trailing slash is dropped. "/docs/" becomes "/docs", which is tried as "/docs",
  // "/docs.html", "/docs/index.html" and then "/index.html".
  if (!path.empty() && path.back() == '/') path.pop_back();
  // An empty path and "/" both end up as "/index.html".
  if (path.empty()) path = "/index.html";
  const std::array candidates = {path, path + ".html", path + "/index.html", std::string("/index.html")};
  for (const auto& candidate : candidates) {
    // The last candidate makes any unknown path fall back to the page shell. The result is nullopt
    // only when the table also lacks "/index.html".
    if (auto bytes = table.find(candidate)) return ResolvedAsset{candidate, *bytes};
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
  };
  // Matching is case-sensitive, so "logo.PNG" falls through to application/octet-stream.
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

Result<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return Error("failed to create a Brotli decoder");

  std::vector<std::uint8_t> out;
  // Output is drained in 16 KiB pieces. Each call's bytes are appended before the status is
  // checked, so output from the final call is kept too.
  std::array<std::uint8_t, 16384> chunk{};
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                      &next_out, nullptr);
    out.insert(out.end(), chunk.data(), next_out);
    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // All input was handed over without reaching the stream's end, so the embedded stream is cut
      // short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return Error("failed to decompress an embedded file: the Brotli stream is truncated");
      case BROTLI_DECODER_RESULT_ERROR:
        return Error("failed to decompress an embedded file")
            .caused_by(Error(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))));
    }
  }
}

}  // namespace corvane::config
