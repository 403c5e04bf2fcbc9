// The caller's terminal as the line reports it: the start-up line for the
// sysop and the page length that follows the caller's window.
#include "kit/input/callerline.h"

#include <algorithm>

#include "kit/console/statusline.h"
#include "kit/core/session.h"
#include "kit/serial/uart.h"
#include "pc/line/line.h"
#include "pc/line/terminal.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

// The wired line of the port in use, or nullptr.
pc::Line* CallerLine() {
  if (int32_t(NodeConfig.BaudRate) == 0 || DropInfo.LocalMode) return nullptr;
  if (NodeConfig.PortType == 1) return pc::WiredLine(NodeConfig.PortNumber);
  if (NodeConfig.PortType == 2) return pc::WiredLine(UartPortNumber());
  return nullptr;
}

unsigned gReportsSeen = 0;

// True when PageLength changed.
bool TakeWindow(pc::Line* line) {
  const pc::CallerWindow w = pc::LineWindow(line);
  if (w.reports == gReportsSeen) return false;
  gReportsSeen = w.reports;
  if (!w.follow || w.rows < 2) return false;  // not asked for, or no height to go by
  const uint8_t length = uint8_t(std::min(w.rows - 1, 255));
  if (DropInfo.PageLength == length) return false;
  DropInfo.PageLength = length;
  return true;
}

}  // namespace

void StartCallerLine() {
  gReportsSeen = 0;
  pc::Line* line = CallerLine();
  if (!line) return;
  pc::LocalMessageLine("\xFE Line: " + pc::DescribeTerminal(pc::LineTerminal(line)));
  TakeWindow(line);
}

void FollowCallerWindow() {
  pc::Line* line = CallerLine();
  // Looked at on every pass of a wait: the lock only once something came.
  if (!line || pc::LineWindowReports(line) == gReportsSeen) return;
  if (TakeWindow(line)) DrawStatusLine();
}

CallerScreen CallerScreenNow() {
  CallerScreen screen;
  pc::Line* line = CallerLine();
  if (!line) return screen;
  const pc::CallerTerminal t = pc::LineTerminal(line);
  screen.Utf8 = t.utf8;
  screen.Columns = t.columns;
  screen.Rows = t.rows;
  return screen;
}

}  // namespace molvan
