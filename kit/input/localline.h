// A line typed at the local keyboard, read as the DOS console read one:
// echoed on the local screen at the cursor, with backspace editing. Nothing
// reaches the caller or the capture file, and the supervision pass does not
// run while it waits.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// Reads until Enter; keeps at most maxLength characters (further ones are
// not echoed). Backspace removes the last character and echoes backspace,
// blank, backspace; ESC removes the whole line the same way; extended keys
// and other control characters are ignored. Enter echoes a line end and is
// not part of the result.
Text ReadLocalLine(int maxLength);

}  // namespace molvan
