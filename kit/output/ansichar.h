// The local screen's characters: what the ANSI interpreter draws, one
// character or a run at a time, in the interpreter's current colours and
// at the console's cursor, inside the output window.
#pragma once

#include <string_view>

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
