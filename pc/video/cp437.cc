// The code page 437 glyph table.
#include "pc/video/cp437.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace pc {

namespace {

// The PC's glyphs in the control range, which iconv keeps as controls.
constexpr uint16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr uint16_t kHouse = 0x2302;  // 0x7F

// The upper half, 0x80-0xFF, as Unicode: the table glibc's iconv gives
// for "CP437", kept here so that the first glyph drawn does not load a
// converter module at start-up (its test checks it against iconv).
constexpr uint16_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Glyph {
  char bytes[4];
  uint8_t size;
};

struct Table {
  std::array<Glyph, 256> glyph;
  // (code point, PC byte) for 0x80-0xFF, sorted by code point.
  std::array<std::pair<uint32_t, uint8_t>, 128> back;
};

Glyph Encode(uint32_t cp) {
  Glyph g{};
  if (cp < 0x80) {
    g.bytes[0] = char(cp);
    g.size = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = char(0xC0 | (cp >> 6));
    g.bytes[1] = char(0x80 | (cp & 0x3F));
    g.size = 2;
  } else {
    g.bytes[0] = char(0xE0 | (cp >> 12));
    g.bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = char(0x80 | (cp & 0x3F));
    g.size = 3;
  }
  return g;
}

Table Build() {
  Table t{};
  t.glyph[0] = Encode(' ');
  for (int b = 1; b < 32; ++b) t.glyph[b] = Encode(kLowGlyphs[b]);
  for (int b = 32; b < 127; ++b) t.glyph[b] = Encode(uint32_t(b));
  t.glyph[127] = Encode(kHouse);
  for (int b = 128; b < 256; ++b) {
    t.glyph[b] = Encode(kHighGlyphs[b - 128]);
    t.back[b - 128] = {kHighGlyphs[b - 128], uint8_t(b)};
  }
  std::sort(t.back.begin(), t.back.end());
  return t;
}

const Table& Get() {
  static const Table table = Build();
  return table;
}

}  // namespace

std::string_view Cp437Glyph(uint8_t b) {
  const Glyph& g = Get().glyph[b];
  return std::string_view(g.bytes, g.size);
}

int Cp437FromUnicode(uint32_t cp) {
  if (cp < 0x80) return int(cp);
  const auto& back = Get().back;
  auto it = std::lower_bound(back.begin(), back.end(), std::pair<uint32_t, uint8_t>{cp, 0});
  if (it != back.end() && it->first == cp) return it->second;
  return -1;
}

void Cp437ToUtf8(std::string_view s, std::string& out) {
  const Table& t = Get();
  for (char c : s) {
    const Glyph& g = t.glyph[uint8_t(c)];
    out.append(g.bytes, g.size);
  }
}

}  // namespace pc
