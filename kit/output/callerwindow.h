// The caller's window as the page count uses it: with the wiring's naws
// option, or from a board's drop file that gives no page length
// (PageLengthFollowsWindow), the page length follows the window's height,
// and once the window's width is known a line wider than it counts as the
// rows it takes, so that no page scrolls off before its prompt.
//
// In a local session, or where no wired line serves the port, the drop
// file's page length holds and every line is one row.
#pragma once

namespace molvan {

// Forgets the reports taken so far (a new session): the next look takes
// the window as it stands.
void ResetCallerWindow();
// With naws (or PageLengthFollowsWindow): PageLength := the window's rows
// less one (the lines before a prompt; 1 to 255), once for every new
// report. Without a report the drop file's PageLength holds. True when
// PageLength changed.
bool TakeCallerWindow();
// TakeCallerWindow, and the status line drawn again when it changed.
void FollowCallerWindow();
// The rows of the caller's window that the line ended last took: the
// columns written on it over the window's width, rounded up; 1 when the
// width is not known or the line fitted.
int CallerLineRows();

}  // namespace molvan
