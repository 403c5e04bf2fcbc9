// Program start: the command line, the front end and the node's socket.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "pc/dos/switches.h"
#include "pc/dos/system.h"
#include "pc/front/attach.h"
#include "pc/front/front.h"
#include "pc/front/headless.h"
#include "pc/front/server.h"
#include "pc/front/tty.h"
#include "pc/line/line.h"
#include "pc/video/console.h"

namespace pc {

namespace {

void FrontEndExit() { TtyStop(); }

void ErrorLine(const std::string& line) {
  const std::string text = "molvan: " + line + "\n";
  (void)!write(STDERR_FILENO, text.data(), text.size());
}

// Read as the line reads it: a value it refuses wires nothing.
bool WiringIsStdio(std::string_view value) {
  Wiring w;
  return ParseWiring(value, w) && w.kind == "stdio";
}

}  // namespace

bool PortWiredToStdio() {
  std::string wiring;
  if (FindSwitch('W', wiring) && WiringIsStdio(wiring)) return true;
  for (int n = 1; n <= 8; ++n) {
    if (WiringIsStdio(GetEnv("MOLVAN_COM" + std::to_string(n)))) return true;
  }
  return false;
}

namespace {

// A terminal or a socket: what a board gives its caller.
bool CallersKind(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && (S_ISSOCK(st.st_mode) || isatty(fd));
}

}  // namespace

ConsoleChoice ChooseConsole() {
  ConsoleChoice c{FrontEnd::kNone, GetEnv("MOLVAN_CONSOLE_SOCKET") != "off", {}, false, false};
  bool frontNamed = false, socketNamed = false;
  const std::string value = GetEnv("MOLVAN_CONSOLE");
  std::string_view rest = value;
  while (!rest.empty()) {
    if (rest.rfind("socket:", 0) == 0) {
      c.socketPath = std::string(rest.substr(7));
      socketNamed = !c.socketPath.empty();
      break;
    }
    const size_t comma = rest.find(',');
    const std::string_view word = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (word == "tty" || word == "none") {
      c.front = word == "tty" ? FrontEnd::kTty : FrontEnd::kNone;
      frontNamed = true;
    } else if (word == "socket") {
      socketNamed = true;
    }
  }
  if (socketNamed) c.socket = true;
  const bool dropFile = DropFileNamed();
  if (!frontNamed && !socketNamed && !dropFile && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) &&
      !PortWiredToStdio())
    c.front = FrontEnd::kTty;
  if (dropFile) {
    std::string wiring;
    const bool wired = FindSwitch('W', wiring);
    c.stdioForCaller = c.front != FrontEnd::kTty && CallersKind(STDIN_FILENO) && CallersKind(STDOUT_FILENO);
    c.stderrWithheld = PortWiredToStdio() || CallersKind(STDERR_FILENO) || (c.stdioForCaller && !wired);
  }
  return c;
}

FrontEnd ChooseFrontEnd() { return ChooseConsole().front; }

namespace {

ConsoleChoice gChoice;
// Where standard error must stay silent: a console that could not be
// offered, for the local message that OfferNodeConsole writes once the
// kit has said where its local messages go (the node's log).
std::string gUntoldSocketError;

// Offers the console on path (the default place unless named).
void StartSocket(const std::string& path, bool named) {
  if (path.empty()) return;
  // Standard error may be the caller's line (a port on stdio): then the
  // node says nothing there.
  const bool mayTell = !gChoice.stderrWithheld && HeadlessEchoes(PortWiredToStdio(), STDOUT_FILENO, STDERR_FILENO);
  std::string error;
  if (AttachServerStart(path, error)) {
    AttachServerEndAtExit();
  } else if (named || access(path.substr(0, path.rfind('/') + 1).c_str(), W_OK) == 0) {
    // A board home that is not there is for the start-up to report.
    if (mayTell) ErrorLine("no console socket: " + error);
    else if (gChoice.stderrWithheld) gUntoldSocketError = error;
  }
}

}  // namespace

void OfferNodeConsole(int node, const std::string& homeDos) {
  if (gChoice.socket && gChoice.socketPath.empty() && !AttachServerRunning())
    StartSocket(NodeSocketPathIn(homeDos, node), false);
  if (!gUntoldSocketError.empty()) {
    LocalMessageLine("\xFE No console socket: " + gUntoldSocketError);
    gUntoldSocketError.clear();
  }
}

bool StdioForCaller() { return gChoice.stdioForCaller; }
bool StderrWithheld() { return gChoice.stderrWithheld; }

void PowerOn(int argc, char** argv) {
  SetCommandLine(argc, argv);
  const ConsoleChoice choice = ChooseConsole();
  gChoice = choice;
  if (choice.stderrWithheld) {
    // Whatever writes there, a library too, writes to nobody.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  // The default place waits for the node number, which the kit reads
  // (OfferNodeConsole).
  if (choice.socket && !choice.socketPath.empty()) StartSocket(choice.socketPath, true);
  if (choice.front == FrontEnd::kTty) {
    // The exit chain first: its signal handlers are then in place for the
    // terminal's own to hand on to.
    AddExitProc(FrontEndExit);
    std::atexit(FrontEndExit);  // a plain return from main
    TtyInstallSignals();
    TtyStart(STDIN_FILENO, STDOUT_FILENO);
  } else {
    HeadlessStart(!choice.stderrWithheld && HeadlessEchoes(PortWiredToStdio(), STDOUT_FILENO, STDERR_FILENO));
  }
}

}  // namespace pc
