// Inside pc/front: the terminal front end. It draws the console on the
// terminal at out and reads keys from in, which is put into raw mode
// (no echo, no line editing, no signals from keys: Ctrl-C is a key).
#pragma once

namespace pc {

// Starts drawing and reading; the first frame clears the terminal. False
// when it is already running.
bool TtyStart(int in, int out);
// Draws a frame now if anything changed (every call when force).
void TtySync(bool force);
// The last frame (with the picture even while refresh is off), then the
// terminal as it was: modes, colours, the cursor shown on the line after
// the last used row. Safe to call more than once.
void TtyStop();
// The signal handlers that put the terminal back on a crash and on the
// termination signals, and redraw on a window size change.
void TtyInstallSignals();

}  // namespace pc
