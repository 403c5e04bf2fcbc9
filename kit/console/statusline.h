// The sysop's two-row status line at the top of the local screen.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

void DrawStatusLine();
void ClearStatusRows();
void WriteAttrText(uint8_t attr, const Text& s);
void SetBlinking();
void HideCursor();
void ShowCursor();
// Row 1 and row 2 as drawn (tests and the attach client read the screen;
// these give the texts before they are cut to 80 columns).
Text StatusRow1();
Text StatusRow2();
