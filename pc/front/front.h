// Program start and the host front ends of the PC console.
//
// A front end observes the console (video memory, cursor, blink, refresh)
// and is a source of the sysop's keys; more than one can serve the same
// console. The terminal front end ("tty") draws the PC screen on the host
// terminal and reads keys there; the headless one ("none") draws nothing
// and copies the local message lines to standard error. Besides either,
// every node offers its console on a Unix-domain socket for the sysop to
// attach to from another terminal (attach.h, molvan-console).
//
// MOLVAN_CONSOLE is a list separated by commas:
//   tty            the terminal front end
//   none           headless
//   socket         the socket in its default place (the board's home,
//                  NODE<n>.SCREEN)
//   socket:PATH    the socket at PATH (the rest of the value is the path)
// Without tty or none the terminal front end serves when standard input
// and output are terminals and no serial port is wired to stdio, except
// that a socket named alone ("socket:PATH", "socket") makes the node
// headless: its console is then served only there. The default socket is
// offered unless MOLVAN_CONSOLE_SOCKET=off; one named in MOLVAN_CONSOLE is
// always offered.
//
// A door that a board starts with its drop file ("-D PATH" or
// MOLVAN_DROPFILE) is headless unless MOLVAN_CONSOLE names tty (a sysop
// trying the door by hand): the terminal or socket it finds on standard
// input and output is the board's and its caller's, never the sysop's. And
// since such a board may send standard error to the caller too (a pty it
// shares, or a pipe it forwards), the door writes nothing there when the
// caller may be on standard input and output or standard error is a
// terminal or socket: standard error is then /dev/null for the whole run,
// and the program keeps its messages elsewhere (the kit: the door's log).
#pragma once

#include <string>

namespace pc {

// Sets the command line, starts the front end and registers the exit
// procedure that draws the last frame and gives the host terminal back.
// Call once, first thing in main.
void PowerOn(int argc, char** argv);

enum class FrontEnd { kNone, kTty };
// What PowerOn starts, from the environment and what standard input and
// output are.
struct ConsoleChoice {
  FrontEnd front;
  bool socket;             // offer the console on a socket
  std::string socketPath;  // where; empty for the default place
  // Started from a drop file, with a terminal or a socket as standard
  // input and output and no sysop's terminal there: the caller may be on
  // stdio (the kit takes the caller there when the drop file names nobody
  // else, as a board writes a local DOOR32.SYS for a caller on a pty).
  bool stdioForCaller;
  // Started from a drop file, and standard error may reach the caller.
  bool stderrWithheld;
};
ConsoleChoice ChooseConsole();
FrontEnd ChooseFrontEnd();  // ChooseConsole().front
// What PowerOn chose (both false before it runs).
bool StdioForCaller();
bool StderrWithheld();
// Offers the console in its default place, NODE<n>.SCREEN in the DOS
// directory homeDos, when the console is to be offered there and no socket
// serves it yet. The node number is the program's to read (the kit reads it
// from its first argument or from a board's drop file), so PowerOn itself
// starts only a socket that MOLVAN_CONSOLE names. Where standard error is
// withheld, a socket that could not be offered (here or by PowerOn) is
// told here as a local message line, "■ No console socket: " and why,
// which goes where the program keeps its local messages by then.
void OfferNodeConsole(int node, const std::string& homeDos);
// True when some MOLVAN_COM1..8, or the command line's wiring switch
// ("-W", pc/dos/switches.h), wires stdio, read by the line's own wiring
// parser (pc/line/line.h, ParseWiring): "stdio" with options the line
// takes, not a value it refuses.
bool PortWiredToStdio();

// What SIGTERM, SIGHUP and SIGINT do. Without a handler the terminal is
// put back and the program ends by the signal, unless the program accepts
// termination requests (pc/dos/system.h): then the request is noted for
// it and the terminal stays until the program ends. A handler set here is run
// instead, in the signal's context (so it may only set flags and call
// async-signal-safe services such as IdleWake), and the program goes on.
using TerminationRequest = void (*)(int sig);
void SetTerminationRequest(TerminationRequest handler);

}  // namespace pc
