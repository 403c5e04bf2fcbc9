// The sysop's actions that the key handlers and the chats share: each is
// the whole effect of one sysop key, the same whichever handler read the
// key (GetInputKey, ChatKey or the split-screen chat).
#pragma once

namespace molvan {

// F10: the status line off (rows 1 and 2 blanked and given to the output
// window, LineCount 0) or on (drawn, LineCount 2); the cursor keeps its
// place on the screen.
void ToggleStatusLine();
// Alt-A: Graphics "ANS" (in any case) becomes "ASC", anything else "ANS".
void ToggleGraphics();
// Alt-Q: capture on (MOLCAP.<node> in CapturePath opened for appending or
// created; record files from now on opened without sharing restriction)
// or off (closed). A failing open or close ends the program through the
// run-time I/O error path.
void ToggleCapture();
// Alt-I: status pages 17 to 22, then 1, then 18 to 22, 1, ...
void InformationPageStep();
// PgUp and PgDn: 300 seconds more (at most 2,147,483,647) or less (no lower
// limit), then the time check (which may warn or end the session) and the
// status line.
void AddTime();
void TakeTime();
// Alt-L: when UserSession is set, the caller goes on the blacklist and the
// session ends ("User lockout.", hang-up); otherwise nothing.
void LockOut();

}  // namespace molvan
