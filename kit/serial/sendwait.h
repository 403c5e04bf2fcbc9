// What the drivers do while the caller's line takes no more output (a
// caller who stopped reading): the wait is the session's, not the
// line's, so the session goes on being supervised and the sysop's keys
// go on working; and once the session is closing, the goodbye text and the
// closing output wait a few seconds at most, after which the driver drops
// the line.
//
// Single-threaded: the drivers and the session call these from the
// program's own thread.
#pragma once

namespace molvan {

// Run on every pass of a send's wait while the session is not closing; it
// may end the session (Terminate), and a send it makes itself waits
// without running it again. The one call from serial upward, to the
// supervision in kit/input: KitInit sets it (SuperviseWhileSending).
using SendWaitHook = void (*)();
void SetSendWaitHook(SendWaitHook hook);

// The session is closing: from now on sends wait kClosingWaitMs in all.
constexpr int kClosingWaitMs = 3000;
void SendWaitClosing();
// Back to the start-up state (no closing, the hook kept).
void SendWaitReset();

// One pass of a driver's wait for room: the hook, then the processor given
// up for a moment. False when the closing's time is up: the driver then
// drops the line instead of waiting on.
bool SendWait();

}  // namespace molvan
