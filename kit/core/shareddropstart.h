// Start-up from a drop file that another board wrote (DOOR32.SYS, DOOR.SYS,
// DORINFO<n>.DEF; shareddrop.h), named by "-D PATH" before the door's own
// arguments or by MOLVAN_DROPFILE.
//
// Such a board has none of MOLVAN's own files. The session is built from the
// drop file alone: the node number ("-N NODE" overrides it; a DORINFO name
// beyond DORINFO9.DEF needs it), the caller and the board come from it,
// every directory of the configuration is the door's own directory
// (MOLVAN_DOORDIR, else the working directory), and the kit's English
// string table stands until a STRS<lang>.<node> file there replaces it. The
// caller's line is the wiring of "-W WIRING" when given, else what the drop
// file names: the socket of DOOR32.SYS comm type 2, the MOLVAN_COM<n>
// wiring of serial port n, or, for a local file, the terminal or socket on
// standard input and output (pc::StdioForCaller). Where standard error may
// reach the caller (pc::StderrWithheld), the local messages go to the
// door's log (locallog.h).
#pragma once

#include <cstdint>

#include "kit/util/text.h"

namespace molvan {

// True when the command line or the environment names a drop file.
bool SharedDropNamed();
// Fills NodeNumber, QuickStart, the session objects, NodeConfig, DropInfo
// and the string table from the drop file, and wires the caller's port.
// A drop file that cannot be read or used, a door directory that is not
// there, a node that -N gives wrong or a DORINFO name leaves unclear, or a
// caller's line that nobody is on, shows a local message naming the file
// (and the line) and ends the program with exit code 1.
// REQUIRES: SharedDropNamed().
void LoadSharedDropSession();
// True for a session started from such a drop file: the board has no
// MOLVAN files.
bool SharedDropSession();
// True when the page length is the caller's window's, as with the wiring's
// naws option, wherever the line knows the window: a session from such a
// drop file that gives no page length of its own (DOOR32.SYS, DORINFO, a
// DOOR.SYS without line 21). Without a window the default length holds.
bool PageLengthFollowsWindow();
// The caller's time from such a drop file is counted from the session's
// start to the millisecond (pc::SteadyMs), so that a caller given a minute
// has all of it: StartSharedDropClock takes the start (LoadSharedDropSession
// does), SharedDropSecondsUsed gives the whole seconds gone since.
void StartSharedDropClock();
int32_t SharedDropSecondsUsed();
// The door's own directory as the kit names files in it.
Text DoorDirectory();
// The door's own argument i (from 1): after the node number on a MOLVAN
// board, after the switches (-D, -W, -N) on a board that names its drop file.
Text DoorArgument(int i);

}  // namespace molvan
