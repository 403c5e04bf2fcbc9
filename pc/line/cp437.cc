/*
 * Converts text between code page 437 and UTF-8. Outgoing bytes from 0x80 up become glyphs from
 * the video table; incoming bytes pass through a decoder whose state the caller keeps between
 * calls, so a sequence may arrive split. Results are appended, and what the string already held
 * stays.
 */
#include "pc/line/cp437.h"

#include <string>

#include "pc/video/cp437.h"

namespace pc::codec {

void AppendCp437AsUtf8(uint8_t c, std::string& out) {
  // Below 0x80 the line passes bytes as they are: controls and ANSI
  // sequences are the caller's terminal's business, not glyphs.
  if (c < 0x80) out += char(c);
  else out += Cp437Glyph(c);
}

void AppendCp437TextAsUtf8(std::string_view text, std::string& out) {
  size_t at = 0;
  while (at < text.size()) {
    size_t ascii = at;
    while (ascii < text.size() && uint8_t(text[ascii]) < 0x80) ++ascii;
    out.append(text.data() + at, ascii - at);
    if (ascii == text.size()) break;
    out += Cp437Glyph(uint8_t(text[ascii]));
    at = ascii + 1;
  }
}

uint8_t Cp437FromUnicode(uint32_t code) {
  int b = pc::Cp437FromUnicode(code);
  return b < 0 ? uint8_t('?') : uint8_t(b);
}

void Utf8Feed(Utf8Decoder& d, uint8_t b, std::string& out) {
  if (d.pending > 0) {
    if ((b & 0xC0) == 0x80) {
      d.code = (d.code << 6) | (b & 0x3F);
      if (--d.pending > 0) return;
      // The minimum rejects overlong forms: C1 81 decodes to 0x41, below 0x80, and gives "?".
      bool valid = d.code >= d.min && d.code <= 0x10FFFF;
      out += char(valid ? Cp437FromUnicode(d.code) : '?');
      return;
    }
    // The byte that broke the sequence is decoded below: E2 then 41 gives "?A".
    d.pending = 0;
    out += '?';
  }
  if (b < 0x80) {
    out += char(b);
    return;
  }
  if ((b & 0xE0) == 0xC0) {
    d.code = b & 0x1F;
    d.pending = 1;
    d.min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    d.code = b & 0x0F;
    d.pending = 2;
    d.min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    d.code = b & 0x07;
    d.pending = 3;
    d.min = 0x10000;
  } else {
    out += '?';
  }
}

}  // namespace pc::codec
