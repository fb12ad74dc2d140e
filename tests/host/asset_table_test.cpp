/*
 * Compares the embedded asset tables byte for byte with the folders they were built from, then
 * checks the policy-form script hash, request-path resolution, content types, and the
 * stored-brotli wrapper with its decompressor. expect_table_matches_folder walks a folder and
 * decompresses each matching table entry, then checks that the table holds exactly the folder's
 * files. The lookup tests build a small EmbeddedAssetTable by hand, so the fallback rules can be
 * checked without a real page.
 */
#include "config/asset_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/embed/stored_brotli.h"
#include "config/embedded.h"

// Declared at global scope, not inside corvane::config, so the calls below resolve to this global
// function.
std::unique_ptr<corvane::config::AssetTable> make_host_test_page_assets();

namespace corvane::config {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, which
  // then fails the comparison.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void expect_table_matches_folder(const AssetTable& table, const fs::path& dist) {
  std::vector<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // Table keys start with "/" and use forward slashes. For example, dist/assets/page.js becomes
    // "/assets/page.js" on any platform, through generic_string.
    const auto path = "/" + fs::relative(entry.path(), dist).generic_string();
    on_disk.push_back(path);
    SCOPED_TRACE(path);
    const auto stored = table.find(path);
    ASSERT_TRUE(stored.has_value());
    auto content = decompress_brotli(*stored);
    ASSERT_TRUE(content.ok()) << content.error().long_form();
    EXPECT_EQ(*content, read_file(entry.path()));
    if (path.ends_with(".png")) {
      // A stored stream is the content plus four bytes, the same overhead as the 738 → 742 check
      // in StoredBrotli. Equal sizes here therefore show the PNG was wrapped, not compressed.
      EXPECT_EQ(stored->size(), content->size() + 4) << "PNGs are stored, not recompressed";
    }
  }
  std::vector<std::string> embedded;
  for (const auto path : table.paths()) embedded.emplace_back(path);
  // The comparison ignores order because directory iteration order is unspecified. It also catches
  // table entries that have no file on disk.
  EXPECT_THAT(embedded, testing::UnorderedElementsAreArray(on_disk));
}

TEST(AssetTable, EveryEmbeddedFileDecompressesToItsDistFile) {
  {
    SCOPED_TRACE("host test page");
    expect_table_matches_folder(*make_host_test_page_assets(), HOST_TEST_PAGE_DIR);
  }
  {
    SCOPED_TRACE("corvane-ui's page");
    expect_table_matches_folder(*make_ui_asset_table(), UI_DIST_DIR);
  }
}

TEST(AssetTable, ScriptHashIsTheModuleScriptDigestInPolicyForm) {
  const auto script = read_file(fs::path(HOST_TEST_PAGE_DIR) / "assets/page.js");
  std::array<unsigned char, 32> digest{};
  SHA256(script.data(), script.size(), digest.data());
  std::array<unsigned char, 64> base64{};
  EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));

  const auto hash = make_host_test_page_assets()->script_hash();
  // EVP_EncodeBlock NUL-terminates its output, so the buffer can be read as a C string. Length: 32
  // digest bytes become 44 base64 characters, plus "'sha256-" (8) and the closing quote (1),
  // giving 53.
  EXPECT_EQ(hash, "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data())) + "'");
  EXPECT_EQ(hash.size(), 53U);
}

struct LookupCase {
  std::string_view request;
  std::string_view served;
};

TEST(AssetTable, RequestPathsFallBackToThePageShell) {
  static const std::uint8_t kBytes[] = {1};
  const EmbeddedFile files[] = {{"/index.html", kBytes},
                                {"/about.html", kBytes},
                                {"/docs/index.html", kBytes},
                                {"/assets/app.js", kBytes}};
  const EmbeddedAssetTable table(files, "");
  // The expected paths show the rules. An empty path or "/" serves /index.html, and a trailing
  // slash is dropped. A path without an extension tries ".html", then "/index.html". Anything
  // unmatched, including a path that differs only in case, falls back to /index.html.
  const LookupCase cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js/", "/assets/app.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/missing.png", "/index.html"},
      {"/ASSETS/app.js", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto resolved = resolve_asset(table, c.request);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->path, c.served);
  }
  const EmbeddedAssetTable empty({}, "");
  // With no /index.html to fall back to, resolution yields no entry at all.
  EXPECT_FALSE(resolve_asset(empty, "/").has_value());
}

TEST(AssetTable, ContentTypeFollowsTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Dshb_mj1.js", "text/javascript"},
      {"/assets/index.css", "text/css"},
      {"/assets/velmora-logo/light-mode/vl-logo.png", "image/png"},
      {"/assets/velmora-logo/vl-logo-gray.ico", "image/vnd.microsoft.icon"},
      {"/assets/montserrat.woff2", "font/woff2"},
      {"/LICENSE", "application/octet-stream"},
  };
  // An unknown extension, or no extension as in /LICENSE, gives application/octet-stream.
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(StoredBrotli, WrapsContentOfAnySizeLosslessly) {
  // The sizes cover empty input, 1 byte, the 65536/65537 edge and content larger than that.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{738}, std::size_t{65536},
                                 std::size_t{65537}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> content(size);
    // Adding i / 251 breaks the 256-byte period of i * 7, so a misplaced block would not compare
    // equal by chance.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const auto stream = stored_brotli(content);
    const auto back = decompress_brotli(stream);
    ASSERT_TRUE(back.ok()) << back.error().long_form();
    EXPECT_EQ(*back, content);
  }
  EXPECT_EQ(stored_brotli(std::vector<std::uint8_t>(738)).size(), 742U);
}

TEST(DecompressBrotli, RejectsDamagedStreams) {
  std::vector<std::uint8_t> content(100, 42);
  auto stream = stored_brotli(content);
  // Dropping the last byte truncates the stream. The decompressor must report an error instead of
  // returning partial content.
  stream.pop_back();
  EXPECT_FALSE(decompress_brotli(stream).ok());
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(decompress_brotli(garbage).ok());
}

}  // namespace
}  // namespace corvane::config
