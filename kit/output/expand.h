// Colour codes and @-macros: ExpandMacros turns one text into up to three
// parts of at most 255 characters for the local screen and the caller.
//
// "@X" b f becomes an ANSI colour sequence when the caller's Graphics is
// "ANS" (any case) and vanishes otherwise; "@CLS@" clears the screen (ESC
// "[2J" ESC "[H" in ANSI, form feed otherwise; sets LineCount 1), and in
// the live expansion for a caller first sets the colour in force (the
// last colour code's, light grey on black before any), which the
// caller's terminal paints the cleared screen in;
// @NAME@-style macros are replaced by their values, with an optional width
// ":A<n>@" (left-aligned) or ":B<n>@" (right-aligned) after them. Parts 1
// and 2 are filled to at most 254 characters; a colour sequence or a macro
// value is never split between parts; what does not fit part 3 is dropped.
// Malformed markup is output as text.
//
// With live set the control macros act (DELAY waits, PAUSE and the byte 1
// give the pause prompt, HANGUP hangs up, GOTOXY prints its cursor move at
// once); clear, for the capture copy, they do not: PAUSE and HANGUP are
// output as written and GOTOXY gives nothing. Expansions nest (the pause
// prompt and GOTOXY print while a scan runs); each call takes its own
// scanner block from the DOS heap and returns it.
#pragma once

#include <cstddef>
#include <string_view>

#include "kit/util/text.h"

namespace molvan {

void ExpandMacros(const Text& s, Text& part1, Text& part2, Text& part3, bool live);
// A new session: no colour code has been expanded yet.
void ResetColourInForce();

// The local screen's share of the live expansion of a text whose markup
// is colour codes alone, for a session in which nothing else receives it
// (local, not captured): the text between the codes and each code's colour
// sequence go to the interpreter as they are met, the colours set without
// the sequence being read back (AnsiColourSequence). The screen and the
// interpreter end as drawing ExpandMacros's parts leaves them. False, with
// nothing done, for a text with any other markup or byte 1, a code cut
// short by the end, or an expansion the parts would not hold whole; and
// when the heap could not give the block ExpandMacros takes while the
// caller holds `alongside` bytes of its own (the run-time error is left to
// ExpandMacros). No block is taken.
bool ExpandColourCodesToScreen(const Text& s, size_t alongside = 0);

// ExpandColourCodesToScreen in two steps, for a display file's pieces:
// whether it would draw s, and the drawing. DrawColourCoded takes text in
// which every "@" begins a colour code (pieces for which ColourCodesAlone
// holds, one after the other) and draws what each piece's
// ExpandColourCodesToScreen would.
bool ColourCodesAlone(std::string_view s, size_t alongside);
void DrawColourCoded(std::string_view s);
// ColourCodesAlone's look at the heap: it has the room for the expansion
// besides the caller's `alongside` bytes.
bool ColourCodesRoom(size_t alongside);

}  // namespace molvan
