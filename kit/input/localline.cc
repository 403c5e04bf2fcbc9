/*
 * Builds a line key by key, changing the text and its echo together so that the screen shows what
 * is kept.
 */
#include "kit/input/localline.h"

#include <cstdint>

#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

// The blank overwrites the character, as a backspace only moves the cursor. The line must not be
// empty; both callers check.
void EraseLast(Text& line) {
  line.drop_back(1);
  pc::WriteChar('\b');
  pc::WriteChar(' ');
  pc::WriteChar('\b');
}

}  // namespace

Text ReadLocalLine(int maxLength) {
  Text line;
  for (;;) {
    const uint8_t c = uint8_t(pc::ReadKey());
    if (c == 0) {
      pc::ReadKey();  // the scan code of an extended key
    } else if (c == '\r') {
      pc::WriteChar('\r');
      pc::WriteChar('\n');
      return line;
    } else if (c == '\b') {
      if (!line.empty()) EraseLast(line);
    } else if (c == 27) {
      while (!line.empty()) EraseLast(line);
    } else if (c >= 32 && line.size() < maxLength && line.size() < Text::capacity()) {
      line += char(c);
      pc::WriteChar(char(c));
    }
  }
}

}  // namespace molvan
