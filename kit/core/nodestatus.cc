#include "kit/core/nodestatus.h"

#include <string_view>

#include "kit/core/session.h"
#include "kit/util/util.h"
#include "pc/dos/files.h"

namespace molvan {

namespace {

Text NodeStatusFileName() { return NodeConfig.SystemPath + "\\NODE." + IntToText(NodeNumber, 0); }

}  // namespace

void RemoveLeftNodeStatusFiles() { pc::RemoveLeftTemporaries(NodeStatusFileName().view()); }

void WriteNodeStatus(uint8_t status, const Text& activity) {
  // Texts are copied by their characters so the rest of each field is zero.
  NodeStatusRecord r{};
  r.UserName.assign(DropInfo.UserName.view());
  r.Location.assign(DropInfo.Location.view());
  r.NodeValue1 = DropInfo.NodeValue1;
  r.BaudRate = NodeConfig.BaudRate;
  r.Who1Flag = DropInfo.Who1Flag;
  r.Status = status;
  r.Activity.assign(FitText(activity, 20, false).view());
  r.SecondsLeft = DropInfo.SecondsLeft;
  r.NodeValue2 = DropInfo.NodeValue2;
  r.Conference = DropInfo.Conference;
  r.NodeFlag1 = DropInfo.NodeFlag1;

  // The file is replaced by the one record; failures are the board's to see.
  Text name = NodeStatusFileName();
  // Replaced whole, so that the board (or a failure half-way) never sees a
  // part of a record.
  pc::FileReplace(name.view(), std::string_view(reinterpret_cast<const char*>(&r), sizeof r));
}

}  // namespace molvan
