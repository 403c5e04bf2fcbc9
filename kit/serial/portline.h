// The host line behind the port in use, for what it knows of the caller's
// terminal (pc/line/terminal.h): the encoding, the terminal's names and the
// window.
#pragma once

#include "kit/util/text.h"

namespace pc {
struct Line;
}

namespace molvan {

// The wired line of the configured port (the FOSSIL driver's port, or the
// UART's once it is open); nullptr in a local session, for a port type
// that drives nothing, or where no wired line serves the port.
pc::Line* PortLine();
// What is known of the caller's terminal, for the sysop ("UTF-8 (telnet
// CHARSET), terminal XTERM, window 80x24"); empty without a line.
Text PortLineDescription();

}  // namespace molvan
