// Printing a line made of pieces, some of them markup and some texts that
// must show exactly as stored: a text a caller chose never acts as a
// colour code, a macro or a control sequence on any of the three sinks.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

namespace molvan {

// A line that mixes the kit's markup with texts that must show exactly as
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

}  // namespace molvan
