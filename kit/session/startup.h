// Start-up of a door session.
//
// KitInit runs once, before the door's own code: it finds the board
// (MOLVAN and the node number, or a drop file named on the command line),
// creates the session objects, loads the configuration, the drop file and
// the string table, opens the port and the capture file and draws the
// status line. Its three error exits show a local message and end the
// program with exit code 1 before anything is sent to the line. A
// termination request from the host (SIGTERM, SIGHUP, SIGINT) ends it in
// order at any moment: exit code 1 before the node's files are read, the
// session's end (Terminate, exit code 0) after.
//
// DoorStart is the first thing in a door's main: it hands the command line
// to the PC and starts the node's local console (the sysop's terminal, or
// headless, and the console socket), then runs KitInit.
#pragma once

namespace molvan {

void KitInit();
// The command line and the local console, then KitInit. Call once, first
// thing in main.
void DoorStart(int argc, char** argv);

}  // namespace molvan
