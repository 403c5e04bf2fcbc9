// Drawing for the local ANSI interpreter: a character in the interpreter's
// current colours (AnsiFore, AnsiBack and the attributes of ansi.h) with
// the control-character rules, text shown as such, tabs and backspace.
// All draw in the console's output window at the cursor.
#pragma once

#include <string_view>

namespace molvan {

// Which bytes AnsiPutChar draws as their glyph: all but 7 to 13 (ESC
// included). The interpreter's ground state is built from it.
struct AnsiGlyphTable {
  bool glyph[256] = {};
  constexpr AnsiGlyphTable() {
    for (int c = 0; c < 256; ++c) glyph[c] = c < 7 || c > 13;
  }
};
inline constexpr AnsiGlyphTable kAnsiGlyph;

// The current colours (with bold, blink and reverse applied once after a
// change), then the character: bell silent, backspace, tab, line feed and
// carriage return on black, 11 homes, form feed clears through
// ResetScreen, every other byte drawn as its glyph.
void AnsiPutChar(char ch);
// AnsiPutChar of each character: a rejected sequence shown as text.
void AnsiPutText(std::string_view s);
// AnsiPutText of characters that are all drawn as glyphs.
// REQUIRES: no character 7 to 13 in s.
void AnsiPutGlyphs(std::string_view s);
// Tab stops at columns 8, 16, ... 72; from column 72 on to the next row.
void AnsiTab();
// Blanks the character to the left; at column 1 the last column of the
// row above; at the window's top left nothing.
void AnsiBackspace();

}  // namespace molvan
