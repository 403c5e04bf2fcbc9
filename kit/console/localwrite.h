// LocalWrite, which shows local-only texts with "@X" colour codes and
// "@CLS@" straight through the console, without the ANSI interpreter.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// Local-only output: "@CLS@" clears through ResetScreen, "@X" b f sets the
// colours (0-9, A-F; upper case only), every other character is written
// through the console's text output. Leaves the console in the last code's
// colours and does not touch the interpreter.
void LocalWrite(const Text& s);

}  // namespace molvan
