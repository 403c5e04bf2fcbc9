// Steps shared by the output operations.
#pragma once

#include "kit/util/text.h"

// The capture copy of a printed text (only while CaptureOn): colour codes
// removed without a length cut, expanded with Live clear, and written; with
// lineEnds each non-empty part after the first (and the first always) ends
// a capture line.
void CaptureCopy(const Text& s, bool lineEnds);

// Step 5 of PrintLine: LineCount up by 1 (wrapping at 8 bits); when it has
// reached PageLength and PagingOn is set, LineCount 1 and MorePrompt.
void CountLine();
