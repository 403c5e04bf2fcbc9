// Code page 437 and UTF-8, for callers whose terminal speaks UTF-8.
//
// Characters 0x80 to 0xFF map to their Unicode glyphs (the console's table,
// pc/video/cp437.h); 0x00 to 0x7F stay ASCII, so control characters and
// ANSI sequences pass unchanged. A received character that code page 437
// does not have becomes "?".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::codec {

// Appends the UTF-8 form of code page 437 byte c.
void AppendCp437AsUtf8(uint8_t c, std::string& out);
// Appends the UTF-8 form of a whole text, as AppendCp437AsUtf8 of each
// byte in turn gives it; runs below 0x80 are appended whole.
void AppendCp437TextAsUtf8(std::string_view text, std::string& out);

// Turns a UTF-8 byte stream into code page 437, one byte at a time, keeping
// a sequence that arrives in pieces.
struct Utf8Decoder {
  uint32_t code = 0;   // code point gathered so far
  int pending = 0;     // continuation bytes still expected
  uint32_t min = 0;    // smallest code point the sequence may encode
};
// Feeds one byte and appends what it completes to out: nothing while a
// sequence is incomplete, one code page 437 byte for a whole character, "?"
// for a malformed sequence (a byte that broke a sequence off is then taken
// afresh, so it may add its own character).
void Utf8Feed(Utf8Decoder& d, uint8_t byte, std::string& out);
// The code page 437 byte for a code point, or "?".
uint8_t Cp437FromUnicode(uint32_t code);

// Text typed on a UTF-8 terminal at a line that speaks code page 437 (a
// board that converts what the door sends for a UTF-8 caller but not what
// the caller types): a well-formed UTF-8 sequence becomes one byte, the
// code page 437 character or "?" where code page 437 lacks it (as on a
// UTF-8 line); every other byte passes as it is, since a code page 437
// terminal never sends such a sequence for text it types. A sequence that has begun is held until it is whole or broken
// off, or until the line lets it go as it stands (Cp437TypedRelease) when
// the rest does not come.
struct Cp437Typing {
  uint8_t held[4] = {};
  int count = 0;  // bytes held
  int need = 0;   // bytes of the sequence begun
};
// Feeds one byte and appends what it completes to out.
void Cp437TypedFeed(Cp437Typing& t, uint8_t byte, std::string& out);
// Appends the held bytes as they are and holds none.
void Cp437TypedRelease(Cp437Typing& t, std::string& out);

}  // namespace pc::codec
