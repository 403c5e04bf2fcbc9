// The prompts of molvan/door.h: Pause, AskYesNo, AskKey, AskLine and
// AskNumber, on the kit's key input (GetInputKey), line input (InputLine)
// and pause prompt, each in a PromptScope (prompt.h).
#pragma once

#include "molvan/door.h"
