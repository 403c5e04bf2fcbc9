// Screen layout: the rows the kit uses, the output window below the two
// status rows, screen save and restore, the 25/50-row switch, and the reset
// after a local clear-screen.
//
// The output window is columns 1 to 80 and rows 3 to ScreenRows while the
// status line is shown (StatusLineOn), rows 1 to ScreenRows otherwise.
#pragma once

#include "kit/core/session.h"

namespace molvan {

// Bytes of video memory a save or restore copies, by the first line-count
// flag set (Lines25 4,000 ... Lines60 9,600); with none set, the rows of
// the current mode. Copies never go beyond the 50 rows video memory holds.
int ScreenBytes();
// Takes a SavedScreen from the kit heap with the video memory and the
// cursor position (window-relative). Out of heap ends the program.
void ScreenSave(SavedScreen*& buffer);
// Copies it back (ScreenBytes as the flags are now; what was not saved
// comes back blank), puts the cursor back, frees it and sets buffer to
// nullptr. Nothing happens without a saved screen.
void ScreenRestore(SavedScreen*& buffer);
// One text mode change per line-count flag set, in flag order, Lines50 with
// the 8-by-8 font; BW80 when Monochrome, else CO80. No flag: no change.
void SetScreenMode();
// After a local clear-screen: mode, output window and status line again.
void ResetScreen();
// The sysop's switch between 25 and 50 rows, keeping the picture and the
// cursor where they fit.
void ToggleScreenRows();

}  // namespace molvan
