// The host terminal's small helpers, shared by the terminal front end and
// the console client: a monotonic millisecond clock, writes that finish
// (retrying on interrupts and a full non-blocking terminal), the window
// size, and the raw-mode input flags.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>

namespace pc {

// Milliseconds on the monotonic clock.
int64_t HostNowMs();
// Writes all n bytes to fd; false when the terminal is gone. Safe in a
// signal handler.
bool HostWriteAll(int fd, const char* p, size_t n);
// The window size of out (else of in); 25 by 80 when neither tells.
void HostTerminalSize(int out, int in, int& rows, int& cols);
// Raw input: no echo, no line editing, no signals from keys, 8 bits, one
// byte a read. Output processing is left as it is.
void HostMakeRaw(termios& t);

}  // namespace pc
