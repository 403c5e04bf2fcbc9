#include "kit/facade/utf8.h"

#include <cstdint>

#include "pc/video/cp437.h"

namespace molvan {

namespace {

// The code point of the well-formed sequence at s[i] and its length, or
// length 0 when none begins there (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, beyond U+10FFFF).
uint32_t Decode(std::string_view s, size_t i, size_t& length) {
  const uint8_t b = uint8_t(s[i]);
  length = 0;
  int more;
  uint32_t cp, least;
  if (b < 0x80) {
    length = 1;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    more = 1, cp = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    more = 2, cp = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    more = 3, cp = b & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (i + size_t(more) >= s.size()) return 0;
  for (int k = 1; k <= more; ++k) {
    const uint8_t c = uint8_t(s[i + size_t(k)]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  length = size_t(more) + 1;
  return cp;
}

}  // namespace

void AppendCp437(std::string_view utf8, std::string& out) {
  out.reserve(out.size() + utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    if (uint8_t(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    size_t length;
    const uint32_t cp = Decode(utf8, i, length);
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    const int pc = pc::Cp437FromUnicode(cp);
    out += pc < 0 ? '?' : char(pc);
    i += length;
  }
}

std::string Cp437(std::string_view utf8) {
  std::string out;
  AppendCp437(utf8, out);
  return out;
}

std::string Utf8(std::string_view cp437) {
  std::string out;
  pc::Cp437ToUtf8(cp437, out);
  return out;
}

}  // namespace molvan
