// Eight bytes looked at together: the scanners of display text find the
// bytes they stop at a word at a time, as most runs between two of them
// are short.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace molvan {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHigh = kOnes * 0x80, kLow = kOnes * 0x7F;

// The high bit of each byte of x that equals b.
inline uint64_t BytesEqual(uint64_t x, uint8_t b) {
  const uint64_t e = x ^ (kOnes * b);
  return ~((e & kLow) + kLow) & ~e & kHigh;
}

// The high bit of each byte of x from lo to hi. Worked out on the low
// seven bits, so that no sum carries into the next byte.
inline uint64_t BytesBetween(uint64_t x, uint8_t lo, uint8_t hi) {
  const uint64_t low = x & kLow;
  return (low + kOnes * (0x80 - lo)) & ~(low + kOnes * (0x80 - hi - 1)) & ~x & kHigh;
}

// Position of the first byte whose high bit is set in a non-zero mask.
inline size_t FirstByte(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) return size_t(std::countr_zero(mask)) / 8;
  else return size_t(std::countl_zero(mask)) / 8;
}

// The first k bytes of x, the rest zero.
inline uint64_t FirstBytes(uint64_t x, size_t k) {
  if (k >= 8) return x;
  const uint64_t keep = (uint64_t(1) << (8 * k)) - 1;
  if constexpr (std::endian::native == std::endian::little) return x & keep;
  else return x & ~(~uint64_t(0) >> (8 * k));
}

}  // namespace molvan
