// Drawing for the local ANSI interpreter: one character in the current
// colours with the control-character rules, tabs and backspace.
#include "kit/output/ansichar.h"

#include <cstdint>
#include <string_view>

#include "kit/console/screen.h"
#include "kit/output/ansi.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

// The current colours as the console's attribute.
inline void ApplyColours() { pc::SetTextAttr(ColourAttribute()); }

}  // namespace

void AnsiPutChar(char ch) {
  ApplyColours();
  switch (ch) {
    case 7:
      break;  // the local screen stays silent
    case 8:
      AnsiBackspace();
      break;
    case 9:
      AnsiTab();
      break;
    case 10:
      pc::TextBackground(0);
      pc::WriteChar('\n');
      break;
    case 11:
      pc::GotoXY(1, 1);
      break;
    case 12:
      pc::TextBackground(0);
      ResetScreen();
      break;
    case 13:
      pc::TextBackground(0);
      pc::WriteChar('\r');
      break;
    default:
      pc::WriteChar(ch);
      break;
  }
}

void AnsiPutText(std::string_view s) {
  // Runs of glyphs are drawn together: the colours are the same for each.
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if (!kAnsiGlyph.glyph[uint8_t(p[i])]) {
      AnsiPutChar(p[i++]);
      continue;
    }
    size_t j = i + 1;
    while (j < n && kAnsiGlyph.glyph[uint8_t(p[j])]) ++j;
    AnsiPutGlyphs(std::string_view(p + i, j - i));
    i = j;
  }
}

void AnsiTab() {
  int x = pc::WhereX();
  if (x < 80) {
    do ++x;
    while (x % 8 != 0);
  }
  if (x >= 80) x = 1;
  pc::GotoXY(x, pc::WhereY());
  if (x == 1) pc::WriteText("\r\n");
}

void AnsiBackspace() {
  const int x = pc::WhereX();
  const int y = pc::WhereY();
  if (x > 1) {
    pc::WriteText("\b \b");
  } else if (y > 1) {
    pc::GotoXY(80, y - 1);
    pc::WriteChar(' ');
    pc::GotoXY(80, y - 1);
  }
}

}  // namespace molvan
