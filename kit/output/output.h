// Output routing: every text the kit says reaches the local screen (always),
// the capture file (while CaptureOn) and the caller (unless LocalMode).
//
// Print, PrintLine and PrintFromHeap expand colour codes and @-macros
// (ExpandMacros) and serve the local screen, then the capture file, then
// the caller; the raw forms send the text unchanged and serve the capture
// file, then the local screen, then the caller. PrintLine and PrintRawLine
// count the line; PrintLine gives the page-end prompt when the page is full.
#pragma once

#include <string_view>

#include "kit/util/text.h"

void Print(const Text& s);
void PrintLine(const Text& s);
void PrintFromHeap(const Text& s);
void PrintRaw(const Text& s);
void PrintRawLine(const Text& s);
void CaptureWrite(const Text& s);
void CaptureWriteLine(const Text& s);
void LocalAnsiWrite(const Text& s);
void LocalAnsiWriteLine(const Text& s);
void CursorLeft(int n);
void CursorTo(int x, int y);
