// Output routing: every text the kit says reaches the local screen (always),
// the capture file (while CaptureOn) and the caller (unless LocalMode).
//
// Print, PrintLine and PrintFromHeap expand colour codes and @-macros
// (ExpandMacros) and serve the local screen, then the capture file, then
// the caller; the raw forms send the text unchanged and serve the capture
// file, then the local screen, then the caller. PrintLine and PrintRawLine
// count the line; PrintLine gives the page-end prompt when the page is full.
//
// The capture file receives a colour-free copy of each expanded text, whole
// (not cut to the 79 characters of StripColourCodes), expanded a second
// time without side effects. A write error on it ends the program through
// the run-time I/O error path.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "kit/util/text.h"

void Print(const Text& s);
void PrintLine(const Text& s);
void PrintFromHeap(const Text& s);
// The local screen and capture file's share of Print for a text that
// ExpandMacros gives back unchanged, one that holds no "@" and no byte 1:
// drawn and captured as Print would, without the expansion. The caller's
// copy is left to the caller of this, who sends the text (PortSendString)
// before anything else is printed, as display files gather it for a line.
// REQUIRES: no "@" and no byte 1 in s.
void PrintUnexpandedLocal(const Text& s);
void PrintRaw(const Text& s);
void PrintRawLine(const Text& s);
// REQUIRES: CaptureOn (the capture file is open).
void CaptureWrite(const Text& s);
void CaptureWriteLine(const Text& s);
void LocalAnsiWrite(const Text& s);
void LocalAnsiWriteLine(const Text& s);
void CursorLeft(int n);
void CursorTo(int x, int y);

// Lines that mix the kit's markup with texts that must show exactly as
// stored (a caller's name or location from the user base, typed chat text).
//
// A markup piece is printed as Print prints a text: colour codes and
// @-macros expanded, the colour-free copy to the capture file. A literal
// piece is never markup: it bypasses the expansion, and the local screen
// draws it as glyphs in the current colours without interpreting it as
// ANSI. So that it cannot act as a control or escape sequence anywhere,
// every control character in it (below 32, and 127) is replaced by "?"
// on all three sinks. A literal piece may be longer than 255 characters.
struct OutputPiece {
  bool literal;
  std::string_view text;
};
inline OutputPiece MarkupPiece(std::string_view s) { return {false, s}; }
inline OutputPiece LiteralPiece(std::string_view s) { return {true, s}; }

// The pieces in order, each to the local screen, the capture file and the
// caller; no line end.
void PrintPieces(std::initializer_list<OutputPiece> pieces);
// As PrintPieces, then the line end of PrintLine on every sink (one
// capture line for the whole line), the line counted, the page-end prompt
// when due.
void PrintLinePieces(std::initializer_list<OutputPiece> pieces);
// The same for pieces gathered at run time.
void PrintPieces(std::span<const OutputPiece> pieces);
void PrintLinePieces(std::span<const OutputPiece> pieces);
