// The scheduled event's action, run by the supervision pass when the
// event's time has come. The event counts as done (LastEvent) before it
// acts, so one event never fires twice.
#pragma once

namespace molvan {

// Acts on NextEvent and copies it to LastEvent (border red while it acts).
void RunEventAction();

}  // namespace molvan
