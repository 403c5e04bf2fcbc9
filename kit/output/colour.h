// The "@X" colour codes: the ANSI sequence a code stands for, and the
// removal of codes from a text for the colour-free capture copy.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/text.h"

namespace molvan {

// The ANSI sequence of the code "@X" b f (at most 12 characters): ESC, the
// foreground piece for f (compared as written), the background piece for b
// (compared in upper case), "m". Characters outside 0-9 and A-F take the
// pieces "[1;30" and ";47".
Str<16> ColourSequence(char b, char f);
// The same sequence, kept for the program's run.
inline std::string_view ColourSequenceView(char b, char f);

// The sequences numbered: ColourSequenceNumber(b, f) is the one of the
// code "@X" b f, ColourSequenceOf a number's text (ColourSequenceView).
constexpr int kColourSequences = 17 * 17;
inline int ColourSequenceNumber(char b, char f);
inline std::string_view ColourSequenceOf(int number);

namespace colour_detail {

struct Pieces {
  std::string_view fore;
  std::string_view back;
};

// Indexed by the PC colour number 0 to 15; entry 16 for any other character.
inline constexpr Pieces kPieces[17] = {
    {"[0;30", ";40"},   {"[0;34", ";44"},   {"[0;32", ";42"},   {"[0;36", ";46"},
    {"[0;31", ";41"},   {"[0;35", ";45"},   {"[0;33", ";43"},   {"[0;37", ";47"},
    {"[1;30", ";40;5"}, {"[1;34", ";44;5"}, {"[1;32", ";42;5"}, {"[1;36", ";46;5"},
    {"[1;31", ";41;5"}, {"[1;35", ";45;5"}, {"[1;33", ";43;5"}, {"[1;37", ";47;5"},
    {"[1;30", ";47"},
};

// 0-9 and A-F (upper case only) as 0 to 15, anything else 16.
constexpr int Index(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 16;
}

// Every sequence, made once: ESC, the foreground piece, the background
// piece, "m".
struct SequenceTable {
  char bytes[kColourSequences][16] = {};
  uint8_t length[kColourSequences] = {};
  constexpr SequenceTable() {
    for (int f = 0; f < 17; ++f) {
      for (int b = 0; b < 17; ++b) {
        char* out = bytes[f * 17 + b];
        int n = 0;
        out[n++] = '\x1b';
        for (char c : kPieces[f].fore) out[n++] = c;
        for (char c : kPieces[b].back) out[n++] = c;
        out[n++] = 'm';
        length[f * 17 + b] = uint8_t(n);
      }
    }
  }
};
inline constexpr SequenceTable kSequences;

}  // namespace colour_detail

namespace colour_detail {

// Index of every byte, as the background's (a-f read as A-F) and as the
// foreground's, times 17: a code's number is two loads.
struct CodeIndexTable {
  uint8_t back[256] = {};
  uint16_t fore[256] = {};
  constexpr CodeIndexTable() {
    for (int c = 0; c < 256; ++c) {
      const char ch = char(c);
      back[c] = uint8_t(Index(ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch));
      fore[c] = uint16_t(Index(ch) * 17);
    }
  }
};
inline constexpr CodeIndexTable kCodeIndex;

}  // namespace colour_detail

inline int ColourSequenceNumber(char b, char f) {
  return colour_detail::kCodeIndex.fore[uint8_t(f)] + colour_detail::kCodeIndex.back[uint8_t(b)];
}

inline std::string_view ColourSequenceOf(int number) {
  return std::string_view(colour_detail::kSequences.bytes[number], colour_detail::kSequences.length[number]);
}

inline std::string_view ColourSequenceView(char b, char f) { return ColourSequenceOf(ColourSequenceNumber(b, f)); }

// The text with every colour code removed, as StripColourCodes removes them
// ("@", "X" or "x" and the two characters after it; a code cut short by the
// end of the text goes with it), but without its 79-character cut: the
// capture file is a transcript of the whole line.
Text RemoveColourCodes(const Text& s);

}  // namespace molvan
