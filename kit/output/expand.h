// Colour codes and @-macros: ExpandMacros turns one text into up to three
// parts of at most 255 characters for the local screen and the caller.
// With live set the control macros act (DELAY waits, PAUSE prompts, HANGUP
// hangs up, byte 1 pauses); clear, for the capture copy, they do not.
#pragma once

#include "kit/util/text.h"

void ExpandMacros(const Text& s, Text& part1, Text& part2, Text& part3, bool live);
