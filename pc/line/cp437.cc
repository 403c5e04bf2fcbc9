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

namespace {

// The length of the UTF-8 sequence that lead byte b begins; 0 for a byte
// that begins none (ASCII, a continuation byte, C0, C1, F5 to FF).
int SequenceLength(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// The code page 437 byte of a whole sequence, "?" when code page 437 lacks
// its character; -1 when it is not well formed (overlong, a surrogate,
// beyond U+10FFFF).
int Cp437OfSequence(const uint8_t* s, int n) {
  static constexpr uint8_t kLeadBits[5] = {0, 0, 0x1F, 0x0F, 0x07};
  static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  uint32_t code = s[0] & kLeadBits[n];
  for (int i = 1; i < n; ++i) code = (code << 6) | (s[i] & 0x3F);
  if (code < kSmallest[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  return Cp437FromUnicode(code);
}

}  // namespace

void Cp437TypedRelease(Cp437Typing& t, std::string& out) {
  out.append(reinterpret_cast<const char*>(t.held), size_t(t.count));
  t.count = 0;
}

void Cp437TypedFeed(Cp437Typing& t, uint8_t b, std::string& out) {
  if (t.count > 0 && (b & 0xC0) != 0x80) Cp437TypedRelease(t, out);  // broken off: b begins afresh
  if (t.count == 0) {
    t.need = SequenceLength(b);
    if (t.need == 0) {
      out += char(b);
      return;
    }
  }
  t.held[t.count++] = b;
  if (t.count < t.need) return;
  const int cp437 = Cp437OfSequence(t.held, t.need);
  if (cp437 < 0) {
    Cp437TypedRelease(t, out);
    return;
  }
  out += char(cp437);
  t.count = 0;
}

}  // namespace pc::codec
