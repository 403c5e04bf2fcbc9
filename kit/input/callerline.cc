// The caller's terminal as the line reports it: the start-up line for the
// sysop and the node's log, and the caller's screen for the door.
#include "kit/input/callerline.h"

#include "kit/core/log.h"
#include "kit/serial/portline.h"
#include "pc/front/front.h"
#include "pc/line/terminal.h"
#include "pc/video/console.h"

namespace molvan {

void StartCallerLine() {
  ResetCallerWindow();
  if (!PortLine()) return;
  // The local screen's copy goes with the first clear, and a headless node
  // has none: the log keeps what was chosen (where local messages go to
  // the log anyway, once).
  const Text line = "Line: " + PortLineDescription();
  pc::LocalMessageLine(("\xFE " + line).view());
  if (!pc::StderrWithheld()) WriteLog(line);
  TakeCallerWindow();
}

CallerScreen CallerScreenNow() {
  CallerScreen screen;
  pc::Line* line = PortLine();
  if (!line) return screen;
  const pc::CallerTerminal t = pc::LineTerminal(line);
  screen.Utf8 = t.utf8;
  screen.Columns = t.columns;
  screen.Rows = t.rows;
  return screen;
}

}  // namespace molvan
