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
  ResetReport();
  TopCount = TopCountFromArgument(DoorArgument(1));
  LoadColourScheme("LAUREL.INI");
  Text users = NodeConfig.SystemPath + "\\USERS.DAT";
  if (CanOpen(users)) {
    RankUserFile(users);
    Report(NodeConfig.SystemPath, PrintReportLine);
  } else {
    ShowMissingUserFile(users);
  }
  DoorEnd();
}
