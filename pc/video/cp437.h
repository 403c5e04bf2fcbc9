// Code page 437 as the host shows it: the UTF-8 form of each of the 256 PC
// glyphs, and the way back from a typed Unicode character.
//
// The table is built once, on first use: the PC's own glyphs for 0x01-0x1F
// and 0x7F (where iconv's "CP437" gives controls), a blank for 0x00, and
// for 0x80-0xFF the characters iconv's "CP437" gives, kept in the table
// itself (no converter module to load at start-up).
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

// The glyph of PC byte b as UTF-8 (1 to 3 bytes).
std::string_view Cp437Glyph(uint8_t b);

// The PC byte that shows code point cp: ASCII as itself (controls too),
// 0x80-0xFF by the table. -1 when code page 437 has no such character.
int Cp437FromUnicode(uint32_t cp);

// Appends the UTF-8 form of the PC text s to out.
void Cp437ToUtf8(std::string_view s, std::string& out);

}  // namespace pc
