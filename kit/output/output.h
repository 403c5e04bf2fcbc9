// Output routing: every text the kit says reaches the local screen (always),
// the capture file (while CaptureOn) and the caller (unless LocalMode).
//
// Print, PrintLine and PrintFromHeap expand colour codes and @-macros
// (ExpandMacros) and serve the local screen, then the capture file, then
// the caller; the raw forms send the text unchanged and serve the capture
// file, then the local screen, then the caller; the local screen draws a
// raw text in the colours in force, as the caller's terminal does.
// PrintLine and PrintRawLine count the line; PrintLine gives the page-end
// prompt when the page is full.
//
// The capture file receives a colour-free copy of each expanded text, whole
// (not cut to the 79 characters of StripColourCodes), expanded a second
// time without side effects. A write error on it ends the program through
// the run-time I/O error path.
#pragma once

#include <string_view>

#include "kit/util/text.h"

namespace molvan {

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
// PrintUnexpandedLocal of a text of any length while nothing is captured:
// the local screen's share alone, drawn in one go (the interpreter draws a
// text the same however it is cut).
// REQUIRES: no "@" and no byte 1 in s; CaptureOn clear.
void DrawUnexpandedLocal(std::string_view s);
void PrintRaw(const Text& s);
void PrintRawLine(const Text& s);
void LocalAnsiWrite(const Text& s);
void LocalAnsiWriteLine(const Text& s);
void CursorLeft(int n);
void CursorTo(int x, int y);

// Step 5 of PrintLine: LineCount up by 1 (wrapping at 8 bits), or by the
// rows the line took where the caller's window is known to be narrower
// than it (callerwindow.h); when it has reached PageLength and PagingOn is
// set, LineCount 1 and the page-end prompt (MorePrompt, set through
// prompthook.h). The page length first follows a new window report.
void CountLine();

}  // namespace molvan
