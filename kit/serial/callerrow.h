// The caller's current row as what the port sends moves the cursor along
// it, so that the page count can take a line that the caller's window
// wraps as the rows it fills.
//
// The bytes are code page 437, one column each: a printable byte writes a
// column and moves on; carriage return goes to the first column, backspace
// one back, tab to the next multiple of 8; ESC [ n C and ESC [ n D move
// right and left, ESC [ ... H, f and G go to a column; ESC [ 2J and form
// feed clear the row; other controls and sequences take no column. A line
// feed ends the row.
#pragma once

#include <string_view>

namespace molvan {

// The bytes the caller is sent, in order.
void NoteCallerOutput(std::string_view bytes);
// The columns written on the row that the last line feed ended: the one
// farthest right (0 when none was).
int CallerRowColumns();
// A fresh start: no row written, nothing pending, nothing followed.
void ResetCallerRow();
// Whether the port follows the caller's row (NoteCallerOutput of all it
// sends): only while the caller's window has a known width, since nothing
// else needs it. Turned on, it starts afresh.
void TrackCallerRow(bool on);
bool CallerRowTracked();

}  // namespace molvan
