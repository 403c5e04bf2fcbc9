// The code page 437 glyph table.
#include "pc/video/cp437.h"

#include <iconv.h>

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

// Decodes one UTF-8 character of up to 3 bytes; 0 when it is not one.
uint32_t Decode(const char* s, size_t n) {
  const auto b = [&](size_t i) { return uint32_t(uint8_t(s[i])); };
  if (n == 1 && b(0) < 0x80) return b(0);
  if (n == 2 && (b(0) & 0xE0) == 0xC0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (n == 3 && (b(0) & 0xF0) == 0xE0) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return 0;
}

Table Build() {
  Table t{};
  t.glyph[0] = Encode(' ');
  for (int b = 1; b < 32; ++b) t.glyph[b] = Encode(kLowGlyphs[b]);
  for (int b = 32; b < 127; ++b) t.glyph[b] = Encode(uint32_t(b));
  t.glyph[127] = Encode(kHouse);
  iconv_t cd = iconv_open("UTF-8", "CP437");
  for (int b = 128; b < 256; ++b) {
    uint32_t cp = 0;
    if (cd != iconv_t(-1)) {
      char in = char(b);
      char out[8];
      char* inp = &in;
      char* outp = out;
      size_t inLeft = 1, outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1)) cp = Decode(out, size_t(outp - out));
    }
    t.glyph[b] = Encode(cp ? cp : '?');
    t.back[b - 128] = {cp ? cp : 0xFFFFFFFFu, uint8_t(b)};
  }
  if (cd != iconv_t(-1)) iconv_close(cd);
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
