// Drawing for the local ANSI interpreter: a character in the interpreter's
// current colours (AnsiFore, AnsiBack and the attributes of ansi.h) with
// the control-character rules, text shown as such, tabs and backspace.
// All draw in the console's output window at the cursor.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/output/ansi.h"
#include "pc/video/console.h"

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
// The console attribute of the current colours. Bold, blink and reverse
// are applied to the stored colours once after they were requested; a
// later change starts from the stored values.
inline uint8_t ColourAttribute() {
  if (Ansi.AnsiChanged) {
    if (Ansi.AnsiBold) Ansi.AnsiFore = int16_t(Ansi.AnsiFore | 8);
    if (Ansi.AnsiBlink) Ansi.AnsiFore = int16_t(Ansi.AnsiFore | 16);
    if (Ansi.AnsiReverse) {
      int16_t t = Ansi.AnsiFore;
      Ansi.AnsiFore = Ansi.AnsiBack;
      Ansi.AnsiBack = t;
    }
    Ansi.AnsiChanged = false;
  }
  // TextColor(AnsiFore), then TextBackground(AnsiBack), in one setting: the
  // background replaces every bit the foreground's leaves.
  uint8_t fore = uint8_t(Ansi.AnsiFore);
  if (fore > 15) fore = uint8_t((fore & 0x0F) | 0x80);
  return uint8_t(fore | ((Ansi.AnsiBack & 0x07) << 4));
}
// AnsiPutText of characters that are all drawn as glyphs (inline: the
// interpreter draws every run of glyphs between two colour changes so).
// REQUIRES: no character 7 to 13 in s.
inline void AnsiPutGlyphs(std::string_view s) { pc::WriteGlyphs(s, ColourAttribute()); }
// Tab stops at columns 8, 16, ... 72; from column 72 on to the next row.
void AnsiTab();
// Blanks the character to the left; at column 1 the last column of the
// row above; at the window's top left nothing.
void AnsiBackspace();

}  // namespace molvan
