// Texts written into the board's own files (the log, the blacklist): a
// text a caller chose stays on its one line of the file.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// The text as it may stand in a line of a board file: every control
// character (0 to 31 and 127) becomes "?", so that no caller-chosen text
// can end a line early or start another.
Text BoardFileText(const Text& s);

}  // namespace molvan
