#include "kit/output/callerwindow.h"

#include <algorithm>

#include "kit/console/statusline.h"
#include "kit/core/session.h"
#include "kit/core/shareddropstart.h"
#include "kit/serial/callerrow.h"
#include "kit/serial/portline.h"
#include "pc/line/terminal.h"

namespace molvan {

namespace {

unsigned gReportsSeen = 0;
int gColumns = 0;  // the window's width as last reported; 0 when not known

// True when PageLength changed.
bool TakeWindow(pc::Line* line) {
  const pc::CallerWindow w = pc::LineWindow(line);
  if (w.reports == gReportsSeen) return false;
  gReportsSeen = w.reports;
  gColumns = w.columns;
  TrackCallerRow(gColumns > 0);
  // Not asked for, or no height to go by.
  if (!(w.follow || PageLengthFollowsWindow()) || w.rows < 2) return false;
  const uint8_t length = uint8_t(std::min(w.rows - 1, 255));
  if (DropInfo.PageLength == length) return false;
  DropInfo.PageLength = length;
  return true;
}

// A new report since the last look: the line. Looked at for every line
// and every pass of a wait: the lock only once something came.
pc::Line* Reported() {
  pc::Line* line = PortLine();
  return line && pc::LineWindowReports(line) != gReportsSeen ? line : nullptr;
}

}  // namespace

void ResetCallerWindow() {
  gReportsSeen = 0;
  gColumns = 0;
  TrackCallerRow(false);
}

bool TakeCallerWindow() {
  pc::Line* line = Reported();
  return line && TakeWindow(line);
}

void FollowCallerWindow() {
  pc::Line* line = Reported();
  if (!line) return;
  // The status page that names the caller's terminal shows the window too.
  if (TakeWindow(line) || Root->Session->StatusPage == 9) DrawStatusLine();
}

int CallerLineRows() {
  const int written = CallerRowColumns();
  if (gColumns <= 0 || written <= gColumns) return 1;
  return std::min((written + gColumns - 1) / gColumns, 255);
}

}  // namespace molvan
