/*
 * Text passes through here in two steps. Cp437Text decides how the bytes are to be read and drops
 * the controls; CallerName works on its result, where one byte is one character, to tidy blanks
 * and length. LogName goes the other way, back to UTF-8.
 */
#include "tools/doord/callername.h"

#include <cstdint>
#include <vector>

#include "pc/video/cp437.h"

namespace doord {

namespace {

// The code points of s when it is well-formed UTF-8 (shortest forms, no
// surrogates); false otherwise.
bool DecodeUtf8(std::string_view s, std::vector<uint32_t>& out) {
  // Each pass reads one lead byte and its `more` continuation bytes: C3 A9 gives 3, then 3 << 6 |
  // 0x29 = 0xE9.
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = uint8_t(s[i]);
    int more = 0;
    uint32_t cp = 0, min = 0;
    if (b < 0x80) cp = b;
    else if ((b & 0xE0) == 0xC0) more = 1, cp = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0) more = 2, cp = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0) more = 3, cp = b & 0x07, min = 0x10000;
    else return false;
    for (int k = 1; k <= more; ++k) {
      if (i + size_t(k) >= s.size()) return false;
      const uint8_t c = uint8_t(s[i + size_t(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // min refuses overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += size_t(more) + 1;
  }
  return true;
}

}  // namespace

std::string Cp437Text(std::string_view raw) {
  std::string cp437;
  std::vector<uint32_t> codes;
  bool beyondAscii = false;
  for (char c : raw) beyondAscii |= uint8_t(c) >= 0x80;
  // A failed decode may leave part of the text in codes, so codes is used only on success.
  if (beyondAscii && DecodeUtf8(raw, codes)) {
    for (uint32_t cp : codes) {
      if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) continue;
      const int b = pc::Cp437FromUnicode(cp);
      cp437 += b < 0 ? '?' : char(b);
    }
  } else {
    for (char c : raw)
      if (uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F) cp437 += c;
  }
  return cp437;
}

std::string CallerName(std::string_view raw) {
  const std::string cp437 = Cp437Text(raw);
  // Blanks (space and the PC's no-break space 0xFF) folded and trimmed.
  std::string out;
  for (char c : cp437) {
    const bool blank = c == ' ' || uint8_t(c) == 0xFF;
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  // The cut comes before the last trim because it can leave a blank as the 30th character.
  if (out.size() > kMaxCallerName) out.resize(kMaxCallerName);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string LogName(std::string_view cp437) {
  std::string out;
  pc::Cp437ToUtf8(cp437, out);
  return out;
}

}  // namespace doord
