// The "@X" colour codes: the ANSI sequence a code stands for, and the
// removal of codes from a text for the colour-free capture copy.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// The ANSI sequence of the code "@X" b f (at most 12 characters): ESC, the
// foreground piece for f (compared as written), the background piece for b
// (compared in upper case), "m". Characters outside 0-9 and A-F take the
// pieces "[1;30" and ";47".
Str<16> ColourSequence(char b, char f);

// The text with every colour code removed, as StripColourCodes removes them
// ("@", "X" or "x" and the two characters after it; a code cut short by the
// end of the text goes with it), but without its 79-character cut: the
// capture file is a transcript of the whole line.
Text RemoveColourCodes(const Text& s);

}  // namespace molvan
