// The caller's terminal as the line reports it: the start-up line for the
// sysop and the node's log.
#include "kit/input/callerline.h"

#include "kit/core/log.h"
#include "kit/serial/portline.h"
#include "pc/front/front.h"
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

}  // namespace molvan
