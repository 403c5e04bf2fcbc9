// Screen layout: the rows the kit uses, the output window below the two
// status rows, screen save and restore, the 25/50-row switch, and the reset
// after a local clear-screen.
#pragma once

#include "kit/core/session.h"

int ScreenBytes();
void ScreenSave(SavedScreen*& buffer);
void ScreenRestore(SavedScreen*& buffer);
void SetScreenMode();
void ResetScreen();
void ToggleScreenRows();
