// What the line learnt of the caller's terminal, as the kit uses it: the
// sysop is told at start-up, and the page count follows the caller's
// window (callerwindow.h).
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

}  // namespace molvan
