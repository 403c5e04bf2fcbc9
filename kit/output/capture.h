// The capture file's share of the output: texts written to MOLCAP.<node>
// while capture is on, colour-free.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// A text, and a text with a line end, written to the capture file as it
// stands. REQUIRES: CaptureOn (the capture file is open).
void CaptureWrite(const Text& s);
void CaptureWriteLine(const Text& s);
// The capture copy of a printed text (only while CaptureOn): colour codes
// removed without a length cut, expanded with Live clear, and written; with
// lineEnds each non-empty part after the first (and the first always) ends
// a capture line.
void CaptureCopy(const Text& s, bool lineEnds);

}  // namespace molvan
