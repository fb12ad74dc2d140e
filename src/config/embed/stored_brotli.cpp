/*
 * Writes a valid Brotli stream without compressing. A bit writer packs header fields low bit
 * first, content goes into uncompressed meta-blocks of up to 64 KiB, and an empty last meta-block
 * ends the stream.
 */
#include "config/embed/stored_brotli.h"

#include <algorithm>

namespace corvane::config {
namespace {

class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) out_.push_back(0);
      // Bits fill each byte from its lowest bit up, which is the bit order Brotli reads.
      out_.back() = static_cast<std::uint8_t>(out_.back() | (((value >> i) & 1U) << used_));
      used_ = (used_ + 1) % 8;
    }
  }
  // Uncompressed data starts at the next byte boundary, and the unused bits of a partly filled
  // byte stay zero.
  void align() { used_ = 0; }
  void bytes(std::span<const std::uint8_t> data) {
    align();
    out_.insert(out_.end(), data.begin(), data.end());
  }
  std::vector<std::uint8_t> take() && { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  int used_ = 0;
};

constexpr std::size_t kBlockLimit = 1U << 16;

}  // namespace

std::vector<std::uint8_t> stored_brotli(std::span<const std::uint8_t> content) {
  BitWriter writer;
  writer.bits(0, 1);  // window of 2^16 - 16 bytes; stored blocks never refer back
  for (std::size_t offset = 0; offset < content.size(); offset += kBlockLimit) {
    const auto block = content.subspan(offset, std::min(kBlockLimit, content.size() - offset));
    writer.bits(0, 1);  // not the last meta-block
    writer.bits(0, 2);  // length in four nibbles
    // The field holds the length minus one, so a full 65536-byte block writes 65535.
    writer.bits(static_cast<std::uint32_t>(block.size() - 1), 16);
    writer.bits(1, 1);  // uncompressed
    writer.bytes(block);
  }
  writer.bits(1, 1);  // last meta-block
  writer.bits(1, 1);  // and empty
  return std::move(writer).take();
}

}  // namespace corvane::config
