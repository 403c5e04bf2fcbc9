/*
 * Finds the wired line of the configured port afresh on each call and describes the terminal on
 * it; LocalMode gives no line even when BaudRate is set.
 */
#include "kit/serial/portline.h"

#include "kit/core/session.h"
#include "kit/serial/uart.h"
#include "pc/line/line.h"
#include "pc/line/terminal.h"

namespace molvan {

pc::Line* PortLine() {
  if (int32_t(NodeConfig.BaudRate) == 0 || DropInfo.LocalMode) return nullptr;
  if (NodeConfig.PortType == 1) return pc::WiredLine(NodeConfig.PortNumber);
  if (NodeConfig.PortType == 2) return pc::WiredLine(UartPortNumber());
  return nullptr;
}

Text PortLineDescription() {
  pc::Line* line = PortLine();
  return line ? Text(pc::DescribeTerminal(pc::LineTerminal(line))) : Text();
}

}  // namespace molvan
