/*
 * Masks control bytes in a copy, compared unsigned so characters from 128 up survive.
 */
#include "kit/util/boardfiletext.h"

namespace molvan {

Text BoardFileText(const Text& s) {
  Text t = s;
  for (int i = 0; i < t.size(); ++i) {
    const uint8_t c = uint8_t(t[i]);
    if (c < 32 || c == 127) t.at(i) = '?';
  }
  return t;
}

}  // namespace molvan
