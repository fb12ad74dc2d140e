/*
 * Builds the shared test PKI once per process. A folder named after the process id is created
 * under the temporary folder and given an unsigned minimal PE image. The script named by
 * CORVANE_MAKE_TEST_PKI is then run on that folder, and construction throws if it exits non-zero.
 * instance keeps one function-local static, so every test reads the same files, and the destructor
 * removes the folder at exit.
 */
#include "platform_setup/test_pki.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {
namespace {

// Writes the value little-endian, low byte first, at the given offset; put32 does the same for
// four bytes.
void put16(std::string& image, std::size_t at, std::uint16_t value) {
  image[at] = static_cast<char>(value & 0xff);
  image[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& image, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    image[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string minimal_pe_image() {
  constexpr std::size_t kPeHeader = 64, kOptionalHeader = kPeHeader + 24, kOptionalSize = 224;
  std::string image(512, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3c, kPeHeader);
  image.replace(kPeHeader, 4, std::string("PE\0\0", 4));
  put16(image, kPeHeader + 4, 0x14c);  // i386
  put16(image, kPeHeader + 20, kOptionalSize);
  put16(image, kPeHeader + 22, 0x0102);     // executable, 32-bit
  put16(image, kOptionalHeader, 0x10b);     // PE32
  put32(image, kOptionalHeader + 32, 512);  // section alignment
  put32(image, kOptionalHeader + 36, 512);  // file alignment
  put32(image, kOptionalHeader + 60, 512);  // size of headers
  put32(image, kOptionalHeader + 92, 16);   // data directories
  return image;
}

TestPki::TestPki() {
  folder_ = std::filesystem::temp_directory_path() / fmt::format("corvane-pki-{}", ::getpid());
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / "unsigned.exe", std::ios::binary) << minimal_pe_image();
  // Both paths are single-quoted for the shell, so a path containing spaces still passes as one
  // argument.
  const auto command = fmt::format("'{}' '{}'", CORVANE_MAKE_TEST_PKI, folder_.string());
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make_test_pki.sh failed");
}

TestPki::~TestPki() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

const TestPki& TestPki::instance() {
  static const TestPki pki;
  return pki;
}

// A missing or unreadable file yields an empty string rather than an error.
std::string TestPki::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace corvane::testing
