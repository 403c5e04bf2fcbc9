// Text, number and clock operations shared by the whole kit. Every
// operation takes its arguments by value and returns a new text or number;
// none keeps state. The clock operations read pc::Now().
#pragma once

#include <cstdint>

#include "kit/util/text.h"

namespace molvan {

// The text without its last character when that is "\".
Text StripTrailingBackslash(const Text& s);
// The visible characters: every "@X"/"@x" code (four characters) removed,
// at most 79 characters.
Text StripColourCodes(const Text& s);
// a to z become A to Z; all other characters unchanged.
Text UpperCase(const Text& s);
// Cut to at most width characters; with pad, blanks appended up to width.
Text FitText(const Text& s, int width, bool pad);
// Word n (from 1; 0 counts as 1) of blank-separated words, or empty.
Text WordAt(const Text& s, int n);
// The text's value in 16 bits: leading blanks, optional sign, decimal
// digits or "$" and hexadecimal digits; anything else, or a value outside
// the signed 32-bit range (in either notation), gives 0.
int16_t TextToInt(const Text& s);
// Like TextToInt, but says whether the text was a number, and gives the
// whole 32-bit value.
bool TextToLong(const Text& s, int32_t& value);
// Decimal text right-aligned with blanks to at least width characters.
Text IntToText(int16_t value, int width);
Text LongToText(int32_t value, int width);
// Rounded to a whole number, right-aligned to at least width.
Text RealToText(double value, int width);
// Two digits at least: 7 gives 07.
Text TwoDigits(uint16_t value);
// The current time hh:mm:ss, hh:mm, and the date mm-dd-yy.
Text TimeText();
Text ShortTimeText();
Text DateText();
// Seconds in whole clock minutes from the hour and minute of `from` forward
// to those of `to` (through midnight when earlier). Texts not 8 characters
// long, or a `to` that no clock shows (hours above 23, minutes above 59,
// not digits, other separators), count as farthest away: 2,147,483,647.
int32_t SecondsBetween(const Text& from, const Text& to);

}  // namespace molvan
