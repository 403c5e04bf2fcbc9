// Program start: the command line and the front end.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pc/dos/system.h"
#include "pc/front/front.h"
#include "pc/front/headless.h"
#include "pc/front/tty.h"

namespace pc {

namespace {

void FrontEndExit() { TtyStop(); }

}  // namespace

bool PortWiredToStdio() {
  for (int n = 1; n <= 8; ++n) {
    const std::string v = GetEnv("MOLVAN_COM" + std::to_string(n));
    if (v == "stdio" || v.rfind("stdio,", 0) == 0) return true;
  }
  return false;
}

FrontEnd ChooseFrontEnd() {
  const std::string choice = GetEnv("MOLVAN_CONSOLE");
  if (choice == "tty") return FrontEnd::kTty;
  if (choice == "none") return FrontEnd::kNone;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !PortWiredToStdio()) return FrontEnd::kTty;
  return FrontEnd::kNone;
}

void PowerOn(int argc, char** argv) {
  SetCommandLine(argc, argv);
  if (ChooseFrontEnd() == FrontEnd::kTty) {
    // The exit chain first: its signal handlers are then in place for the
    // terminal's own to hand on to.
    AddExitProc(FrontEndExit);
    std::atexit(FrontEndExit);  // a plain return from main
    TtyInstallSignals();
    TtyStart(STDIN_FILENO, STDOUT_FILENO);
  } else {
    HeadlessStart(HeadlessEchoes(PortWiredToStdio(), STDOUT_FILENO, STDERR_FILENO));
  }
}

}  // namespace pc
