// What the line learnt of the caller's terminal, as the kit uses it: the
// sysop is told at start-up, and with the wiring's naws option the
// caller's page length follows the window height the caller reports.
//
// In a local session, or where no wired line serves the port, neither does
// anything.
#pragma once

namespace molvan {

// At start-up, once the port is open: the local line "■ Line: <encoding>,
// terminal <names>, window <c>x<r>", naming what is known, and the page
// length as FollowCallerWindow sets it (the status line is not drawn).
void StartCallerLine();
// With naws: PageLength := the reported rows less one (the lines before a
// prompt; 1 to 255), once for every new report, and the status line is
// drawn again. Without a report the drop file's PageLength holds.
void FollowCallerWindow();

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
