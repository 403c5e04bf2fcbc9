// Inside pc/dos: the exit chain that Exit, RunError and the fatal signals
// share.
#pragma once

namespace pc {

// Runs the registered exit procedures, newest first; each runs once, and a
// procedure that ends the program from inside does not run the others
// twice.
void RunExitProcs();

}  // namespace pc
