// Build-time generator: writes a C++ file that holds files as byte arrays.
//   embed_files assets <dist folder> <output.cpp> <function>
//     every file below the folder, PNG images wrapped in stored Brotli, the
//     rest compressed with Brotli, as an AssetTable made by `<function>()`
//   embed_files bytes <file> <output.cpp> <function>
//     one file's bytes as is, as a span returned by `<function>()`
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "config/embed/stored_brotli.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes compress(const Bytes& content) {
  Bytes out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                             content.data(), &size, out.data()))
    throw std::runtime_error("Brotli compression failed");
  out.resize(size);
  return out;
}

std::string base64(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < size) group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (i + 2 < size) group |= data[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[group & 63] : '=';
  }
  return out;
}

std::string script_hash(const Bytes& script) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(script.data(), script.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return "'sha256-" + base64(digest.data(), length) + "'";
}

void write_array(std::ostream& out, std::string_view name, const Bytes& bytes) {
  out << "alignas(8) const std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  if (bytes.empty()) out << "0";
  out << "\n};\n";
}

std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void write_assets(const fs::path& dist, std::ostream& out, std::string_view function) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  out << "#include <memory>\n\n#include \"config/asset_table.h\"\n\nnamespace {\n";
  std::string hash;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Bytes content = read_file(files[i]);
    const std::string path = "/" + fs::relative(files[i], dist).generic_string();
    if (hash.empty() && path.starts_with("/assets/") && path.ends_with(".js")) hash = script_hash(content);
    const bool already_compressed = path.ends_with(".png");
    write_array(out, "kFile" + std::to_string(i),
                already_compressed ? corvane::config::stored_brotli(content) : compress(content));
    paths.push_back(path);
  }
  out << "}  // namespace\n\nstd::unique_ptr<corvane::config::AssetTable> " << function << "() {\n"
      << "  static const corvane::config::EmbeddedFile kFiles[] = {\n";
  for (std::size_t i = 0; i < paths.size(); ++i)
    out << "      {" << cpp_string(paths[i]) << ", kFile" << i << "},\n";
  out << "  };\n  return std::make_unique<corvane::config::EmbeddedAssetTable>(kFiles, " << cpp_string(hash)
      << ");\n}\n";
}

void write_bytes(const fs::path& input, std::ostream& out, std::string_view function) {
  out << "#include <cstdint>\n#include <span>\n\nnamespace {\n";
  write_array(out, "kBytes", read_file(input));
  out << "}  // namespace\n\nstd::span<const std::uint8_t> " << function << "() { return kBytes; }\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: embed_files assets|bytes <input> <output.cpp> <function>\n";
    return 2;
  }
  const std::string_view mode = argv[1];
  try {
    const fs::path output = argv[3];
    const fs::path partial = output.string() + ".partial";
    {
      std::ofstream out(partial, std::ios::binary);
      out << "// Generated by embed_files; do not edit.\n";
      if (mode == "assets")
        write_assets(argv[2], out, argv[4]);
      else if (mode == "bytes")
        write_bytes(argv[2], out, argv[4]);
      else
        throw std::runtime_error("unknown mode " + std::string(mode));
      if (!out) throw std::runtime_error("cannot write " + partial.string());
    }
    fs::rename(partial, output);
  } catch (const std::exception& error) {
    std::cerr << "embed_files: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
