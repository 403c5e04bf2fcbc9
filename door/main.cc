// topwriters: the board's top message writers, as a door.
#include <malloc.h>

#include "door/bulletin.h"
#include "door/report.h"
#include "molvan/kit.h"

using namespace molvan;

int main(int argc, char** argv) {
  // One heap arena for the door and the line's reader thread: a second one
  // would reserve 64 MiB and map its first pages at every start, for a
  // thread that allocates next to nothing.
  mallopt(M_ARENA_MAX, 1);
  if (BulletinRequested(argc, argv)) WriteBulletin(argc, argv);
  DoorStart(argc, argv);
  // Another board shows no pause of its own after a door and clears the
  // screen at once: there the report pages at the caller's page length and
  // the caller ends it at the pause prompt.
  const bool hold = SharedDropSession() && int32_t(NodeConfig.BaudRate) != 0 && !DropInfo.LocalMode;
  ResetReport();
  TopCount = TopCountFromArgument(DoorArgument(1));
  LoadColourScheme("LAUREL.INI");
  Text users = NodeConfig.SystemPath + "\\USERS.DAT";
  if (CanOpen(users)) {
    RankUserFile(users);
    if (hold) Root->Session->PagingOn = true;
    // A caller who stops the list at a page end sees no more of it.
    Report(NodeConfig.SystemPath, [](const ReportLine& line) {
      if (!Root->Session->StopDisplay) PrintReportLine(line);
    });
  } else {
    ShowMissingUserFile(users);
  }
  if (hold) PausePrompt();
  DoorEnd();
}
