// Writing display files: lines of markup and literal pieces (as a door
// prints them with PrintLinePieces) turned into the bytes of an .ANS or .ASC
// file that ShowFile shows a caller of that graphics mode exactly as the
// door would have shown the lines.
//
// Markup pieces are expanded here, for the file's mode and without side
// effects: an .ANS file carries the ANSI colour sequences, an .ASC file
// none. A screen clear at the start of a piece stays "@CLS@", so that
// ShowFile clears the screen and restarts the page count as the door did.
// Literal pieces are text, never markup: control characters become "?",
// and every "@" that ShowFile's expansion could read as the start of a
// colour code, a macro or a width is followed by a break that shows
// nothing (the colour sequence already in force in an .ANS file, or light
// grey on black before any colour was set; a colour code in an .ASC file,
// where colour codes vanish). The breaks are placed with ShowFile's pieces
// in mind (a new piece at each ESC and after 255 characters), so that none
// is ever cut in two.
//
// The file is code page 437 with CR LF line ends and a final Ctrl-Z.
#pragma once

#include <span>
#include <string>

#include "kit/output/output.h"
#include "kit/output/pieces.h"

namespace molvan {

struct DisplayFileText {
  bool Ansi = false;       // for Graphics "ANS"; else "ASC"
  std::string Bytes;       // the file so far
  std::string Colour;      // .ANS: the last colour sequence written
  int PieceFill = 0;       // characters of the line in ShowFile's current piece
};

// REQUIRES: the session objects exist (the expansion of markup reads them).
void DisplayAddLine(DisplayFileText& file, std::span<const OutputPiece> pieces);
// The finished file: the lines and the Ctrl-Z.
std::string DisplayFileBytes(const DisplayFileText& file);

}  // namespace molvan
