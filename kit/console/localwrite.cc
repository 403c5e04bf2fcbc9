// LocalWrite: local-only texts with "@X" colour codes and "@CLS@", drawn
// straight through the console without the ANSI interpreter.
#include "kit/console/localwrite.h"

#include "kit/console/screen.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

// 0-9 and A-F (upper case only) as 0 to 15; anything else the fallback.
int HexValue(char c, int fallback) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return fallback;
}

}  // namespace

void LocalWrite(const Text& s) {
  // Until the first code, the console's current colours.
  const uint8_t attr = pc::TextAttr();
  int fore = (attr & 0x0F) | ((attr & 0x80) ? 16 : 0);
  int back = (attr >> 4) & 0x07;
  const int n = s.size();
  int i = 0;
  while (i < n) {
    if (s[i] == '@' && i + 4 < n && s[i + 1] == 'C' && s[i + 2] == 'L' && s[i + 3] == 'S' &&
        s[i + 4] == '@') {
      ResetScreen();
      i += 5;
      continue;
    }
    if (s[i] == '@' && i + 3 < n && s[i + 1] == 'X') {
      back = HexValue(s[i + 2], 7);
      fore = HexValue(s[i + 3], 3);
      pc::TextColor(fore);
      pc::TextBackground(back);
      i += 4;
      continue;
    }
    pc::TextColor(fore);
    pc::TextBackground(back);
    pc::WriteChar(s[i]);
    ++i;
  }
}

}  // namespace molvan
