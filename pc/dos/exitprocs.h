// Inside pc/dos: the exit chain (system.h, AddExitProc) that Exit,
// RunError and the fatal signals share, run from one place so that every
// way out runs each procedure exactly once.
#pragma once

namespace pc {

// Runs the registered exit procedures, newest first; each runs once, and a
// procedure that ends the program from inside does not run the others
// twice.
void RunExitProcs();

}  // namespace pc
