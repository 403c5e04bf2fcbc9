// A caller on a loopback line: wires the loopback to COM1 and opens the
// kit's port on it for a remote session (8N1 at the given rate, through
// the given driver: 1 FOSSIL, 2 the UART). The session objects must exist
// already; the rest of the node configuration is the test's own.
#pragma once

#include <cstdint>

#include "kit/core/session.h"
#include "kit/serial/port.h"
#include "pc/line/loopback.h"

namespace testing_support {

// Returns the caller's end of the line.
inline pc::Line* OpenLoopbackPort(int portType, int32_t baud) {
  pc::Line* loop = pc::WireLoopback(1);
  molvan::NodeConfig.BaudRate = baud;
  molvan::NodeConfig.PortType = uint8_t(portType);
  molvan::NodeConfig.PortNumber = 1;
  molvan::NodeConfig.DataBits = 8;
  molvan::NodeConfig.Parity = 'N';
  molvan::NodeConfig.StopBits = 1;
  molvan::DropInfo.LocalMode = 0;
  molvan::PortCheckDriver();
  molvan::PortOpen();
  return loop;
}

}  // namespace testing_support
