// topwriters: the board's top message writers, as a door.
#include "door/bulletin.h"
#include "door/report.h"
#include "molvan/door.h"

int main(int argc, char** argv) {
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
