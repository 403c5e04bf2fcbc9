// The sysop's two-row status line at the top of the local screen.
//
// Drawn straight into video memory through the video BIOS, outside the
// output window, from the session records as they are at the moment of the
// draw; it keeps no state of its own. Row 1: the caller's name, minutes
// left and the mode letters; row 2: the page chosen by StatusPage.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

namespace molvan {

// Both rows when StatusLineOn, in StatusFore on StatusBack (blinking texts
// in StatusAlertFore); the window, cursor and text attribute are as before
// afterwards, the window rows 3 to ScreenRows. Always shows the normal cursor.
void DrawStatusLine();
// Blanks rows 1 and 2 (black on black); the window is rows 3 to ScreenRows
// again if the status line is still on, else the whole screen.
void ClearStatusRows();
// Each character at the cursor in the attribute, the cursor one column on;
// characters beyond column 80 all land on column 80.
void WriteAttrText(uint8_t attr, const Text& s);
void SetBlinking();  // attribute bit 7 blinks
void HideCursor();
void ShowCursor();   // scan lines 5 to 6
// Row 1 and row 2 as drawn (tests and the attach client read the screen;
// these give the texts before they are cut to 80 columns).
Text StatusRow1();
Text StatusRow2();

}  // namespace molvan
