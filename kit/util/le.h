// Little-endian numbers as the board's files store them, byte-aligned so
// that record layouts can be declared field by field at their exact offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace molvan {

template <typename T>
struct Le {
  uint8_t b[sizeof(T)] = {};

  Le() = default;
  Le(T v) { *this = v; }  // NOLINT: used like the number it holds
  operator T() const {    // NOLINT
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (int i = int(sizeof(T)) - 1; i >= 0; --i) u = U((u << 8) | b[i]);
    return static_cast<T>(u);
  }
  Le& operator=(T v) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = uint8_t(u >> (8 * i));
    return *this;
  }
  Le& operator+=(T v) { return *this = T(*this + v); }
  Le& operator-=(T v) { return *this = T(*this - v); }
};

using Le16 = Le<int16_t>;
using LeU16 = Le<uint16_t>;
using Le32 = Le<int32_t>;
using LeU32 = Le<uint32_t>;

// An 8-byte IEEE real, little-endian.
struct LeReal {
  uint8_t b[8] = {};
  LeReal() = default;
  LeReal(double v) { *this = v; }  // NOLINT
  operator double() const {        // NOLINT
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  LeReal& operator=(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
    return *this;
  }
};

}  // namespace molvan
