// The page-end and pause prompts, the small line input behind the page-end
// prompt, and the prompt eraser.
//
// Both prompts print their string-table entry (72 page end, 71 pause) with
// one blank through Print, wait through GetInputKey (so sysop keys act and
// supervision may end the session meanwhile) and erase themselves over 78
// columns on every sink.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// Page end: the answer NS (any case) switches paging off, N sets
// StopDisplay; anything else goes on.
void MorePrompt();
// Pause: any key, from either side, ends it.
void PausePrompt();
// Up to maxLength typed characters until Enter, echoed raw; backspace (or
// DEL) erases the last one; other control characters are dropped. Keys
// beyond maxLength are neither kept nor echoed.
Text InputLine(int maxLength);
// Back n columns, n blanks, back n columns again.
void ErasePrompt(int n);

}  // namespace molvan
