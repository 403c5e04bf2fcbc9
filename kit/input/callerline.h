// What the line learnt of the caller's terminal, as the kit uses it: the
// sysop is told at start-up, the page count follows the caller's window
// (callerwindow.h), and the door may ask.
//
// In a local session, or where no wired line serves the port, neither does
// anything.
#pragma once

#include "kit/output/callerwindow.h"

namespace molvan {

// At start-up, once the port is open: the local line "■ Line: <encoding>,
// terminal <names>, window <c>x<r>", naming what is known, written to the
// node's log as well, and the page length as TakeCallerWindow sets it (the
// status line is not drawn).
void StartCallerLine();

// The caller's terminal as the line knows it now: whether it speaks UTF-8
// (the line converts the kit's code page 437 for it), and the window size
// the caller reported (0 by 0 when none was, and in a local session).
struct CallerScreen {
  bool Utf8 = false;
  int Columns = 0;
  int Rows = 0;
};
CallerScreen CallerScreenNow();

}  // namespace molvan
