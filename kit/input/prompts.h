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

// What a line input may add to InputLine's.
struct InputLineOptions {
  Text Initial;       // echoed and kept first, as if typed (cut to maxLength)
  char Mask = 0;      // echoed instead of each character (0: the character)
  Text Allowed;       // the only characters taken; empty: every one
  // After a chat and after the low-time warning (which prints PromptText
  // itself), the input shows itself again on the line the chat or the
  // warning left: PromptText and one blank (after a chat, on a fresh line),
  // then what was typed so far; the 13 that ends a chat does not end the
  // input. Without it a chat's 13 ends the input as Enter does.
  bool Reshow = false;
};
// InputLine with the options; InputLine(m) is InputLine(m, {}).
Text InputLine(int maxLength, const InputLineOptions& options);
// Back n columns, n blanks, back n columns again.
void ErasePrompt(int n);

}  // namespace molvan
