/*
 * Copies a colour sequence from the prebuilt table into a string of its own, and strips colour
 * codes in one left-to-right pass.
 */
#include "kit/output/colour.h"

#include <string_view>

namespace molvan {

Str<16> ColourSequence(char b, char f) { return Str<16>(ColourSequenceView(b, f)); }

Text RemoveColourCodes(const Text& s) {
  Text out;
  const int n = s.size();
  int i = 0;
  while (i < n) {
    if (s[i] == '@' && (s[i + 1] == 'X' || s[i + 1] == 'x')) {
      i += 4;
    } else {
      out += s[i];
      ++i;
    }
  }
  return out;
}

}  // namespace molvan
