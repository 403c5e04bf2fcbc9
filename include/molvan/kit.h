// The whole door kit, for a door that wants more than molvan/door.h gives.
//
// It declares the kit's public API: the door's start and end (DoorStart,
// DoorEnd, and KitInit, KitDone and Terminate behind them), the door's own
// arguments, the session records (NodeConfig, DropInfo, Root->Session and
// the kit-wide globals), the board's files, output with colour codes and
// @-macros, pages and prompts, display files to show and to write, key
// input, the sysop's screen, the caller's port, the log and node status,
// the text, number and clock utilities, and the DOS file services a door
// reads its own files with. Texts here are the kit's own: Text, at most 255
// characters of code page 437, as on the DOS board. What is not reached
// from here is the kit's inside and is not installed.
//
// A door includes this header or molvan/door.h, not both: the two declare
// Print, PrintLine and ShowFile for texts of either kind.
//
// Every name of the kit is in namespace molvan (the PC's stay in namespace
// pc); `using namespace molvan;` in a door's source brings them back. A
// door's main begins with DoorStart(argc, argv) and ends with DoorEnd(); it
// never calls the PC layer underneath itself:
//
//   #include "molvan/kit.h"
//
//   using namespace molvan;
//
//   int main(int argc, char** argv) {
//     DoorStart(argc, argv);
//     PrintLine("Hello @USERNAME@.");
//     DoorEnd();
//   }
#pragma once

// The session: start and end, the door's arguments, the session records.
#include "kit/core/appendorcreate.h"
#include "kit/core/fileexists.h"
#include "kit/core/messages.h"
#include "kit/core/session.h"
#include "kit/core/shareddropstart.h"
#include "kit/input/shutdown.h"
#include "kit/session/startup.h"
// The board's files.
#include "kit/core/conference.h"
#include "kit/core/config.h"
#include "kit/core/dropfile.h"
#include "kit/core/log.h"
#include "kit/core/nodestatus.h"
#include "kit/core/strings.h"
// Display files, shown and written.
#include "kit/input/display.h"
#include "kit/output/displaywrite.h"
// Output, pages and prompts.
#include "kit/output/output.h"
#include "kit/output/pieces.h"
#include "kit/input/prompts.h"
// Keys.
#include "kit/input/getkey.h"
#include "kit/input/inputkey.h"
#include "kit/input/typedcharacter.h"
// The sysop's screen and the caller's port.
#include "kit/console/screen.h"
#include "kit/console/statusline.h"
#include "kit/serial/port.h"
// Utilities.
#include "kit/util/text.h"
#include "kit/util/util.h"
// The DOS files a door reads and writes its own data with, and their
// error numbers.
#include "pc/dos/errors.h"
#include "pc/dos/files.h"
