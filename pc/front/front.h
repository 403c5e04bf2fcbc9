// Program start and the host front ends of the PC console.
//
// A front end observes the console (video memory, cursor, blink, refresh)
// and is a source of the sysop's keys. The terminal front end ("tty")
// draws the PC screen on the host terminal and reads keys there; the
// headless one ("none") draws nothing and copies the local message lines
// to standard error. MOLVAN_CONSOLE picks one; without it the terminal
// front end serves when standard input and output are terminals and no
// serial port is wired to stdio.
#pragma once

namespace pc {

// Sets the command line, starts the front end and registers the exit
// procedure that draws the last frame and gives the host terminal back.
// Call once, first thing in main.
void PowerOn(int argc, char** argv);

enum class FrontEnd { kNone, kTty };
// The front end that PowerOn starts, from the environment and what
// standard input and output are.
FrontEnd ChooseFrontEnd();
// True when some MOLVAN_COM1..8 is "stdio" or begins with "stdio,".
bool PortWiredToStdio();

// What SIGTERM, SIGHUP and SIGINT do. Without a handler the terminal is
// put back and the program ends by the signal. A handler set here is run
// instead, in the signal's context (so it may only set flags and call
// async-signal-safe services such as IdleWake), and the program goes on.
using TerminationRequest = void (*)(int sig);
void SetTerminationRequest(TerminationRequest handler);

}  // namespace pc
