// bulletin: shows the board's bulletin display file to the caller and waits
// for a key. The smallest complete door on the kit's whole API,
// molvan/kit.h: the session's records, the kit's own texts and prompts. A
// door of your own starts best from examples/oneliners, on molvan/door.h.
//
// A MOLVAN board starts a door with two arguments, the node number and one
// of the door's own (here unused); any other board names its DOOR32.SYS,
// DOOR.SYS or DORINFO1.DEF drop file, for example:
//
//   MOLVAN=C:\BBS bulletin 1 0
//   bulletin -D /bbs/node1/DOOR32.SYS
//
// Everything else (the board's directories, the caller, the serial port)
// the kit finds by itself from the node's configuration and drop file, or
// from the shared drop file and the door's own directory.
#include "molvan/kit.h"

using namespace molvan;

int main(int argc, char** argv) {
  // First thing in main: the command line, the local console (the sysop's
  // screen and keyboard, or none when the node runs headless) and the
  // session. On a missing MOLVAN, a bad node number or a missing
  // CONFIG.<node> (or a drop file that cannot be used) this shows a local
  // message and ends with exit code 1.
  // From here on the sysop's keys work whenever the door waits for input,
  // and a lost carrier, the caller's time limit or five minutes without a
  // key end the session by themselves.
  DoorStart(argc, argv);

  // A door that serves a caller says so: the session is logged when it ends
  // and the sysop may lock the caller out (Alt-L). Paging on makes long
  // output stop at the end of each of the caller's pages.
  Root->Session->UserSession = true;
  Root->Session->PagingOn = true;

  // Display files live in the directory of the caller's language,
  // LanguageDisplayPath() (the first one for a language outside 1 to 5).
  // Without an extension the kit picks BULLETIN.PCB when there is one (its
  // @X colour codes and @-macros such as @USERNAME@ are expanded), else
  // BULLETIN.ANS or BULLETIN.ASC by the caller's graphics mode. A missing
  // file shows nothing.
  ShowFile(LanguageDisplayPath() + "\\BULLETIN");

  // A display file's last line has no line end of its own: end it, so that
  // the prompt starts (and is erased) at the left edge. Then "press a key"
  // from the board's string table, and wait for it.
  PrintLine(Text());
  PausePrompt();

  // The normal end: capture file and port closed, exit code 0 back to the
  // board, which takes the caller on.
  DoorEnd();
}
