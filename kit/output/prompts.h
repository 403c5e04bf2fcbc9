// The page-end and pause prompts, the small line input behind the page-end
// prompt, and the prompt eraser.
#pragma once

#include "kit/util/text.h"

void MorePrompt();
void PausePrompt();
Text InputLine(int maxLength);
void ErasePrompt(int n);
