#include "kit/output/colour.h"

#include <string_view>

namespace molvan {

namespace {

struct ColourPieces {
  std::string_view fore;
  std::string_view back;
};

// Indexed by the PC colour number 0 to 15; entry 16 for any other character.
constexpr ColourPieces kPieces[17] = {
    {"[0;30", ";40"},   {"[0;34", ";44"},   {"[0;32", ";42"},   {"[0;36", ";46"},
    {"[0;31", ";41"},   {"[0;35", ";45"},   {"[0;33", ";43"},   {"[0;37", ";47"},
    {"[1;30", ";40;5"}, {"[1;34", ";44;5"}, {"[1;32", ";42;5"}, {"[1;36", ";46;5"},
    {"[1;31", ";41;5"}, {"[1;35", ";45;5"}, {"[1;33", ";43;5"}, {"[1;37", ";47;5"},
    {"[1;30", ";47"},
};

// 0-9 and A-F (upper case only) as 0 to 15, anything else 16.
int ColourIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 16;
}

}  // namespace

Str<16> ColourSequence(char b, char f) {
  if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
  Str<16> out;
  out += '\x1b';
  out += kPieces[ColourIndex(f)].fore;
  out += kPieces[ColourIndex(b)].back;
  out += 'm';
  return out;
}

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
