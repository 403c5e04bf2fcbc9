/*
 * Gathers the caller's details from DropInfo, the node number and the line's current screen into
 * one record with UTF-8 text, and hands out the door's arguments.
 */
#include "kit/facade/caller.h"

#include "kit/core/session.h"
#include "kit/core/shareddropstart.h"
#include "kit/facade/utf8.h"
#include "kit/input/callerline.h"
#include "kit/input/getkey.h"
#include "kit/util/util.h"

namespace molvan {

Caller GetCaller() {
  Caller c;
  c.alias = Utf8(DropInfo.UserName.view());
  c.name = DropInfo.RealName.empty() ? c.alias : Utf8(DropInfo.RealName.view());
  c.location = Utf8(DropInfo.Location.view());
  c.node = NodeNumber;
  c.secondsLeft = CountSecondsLeftNow();
  c.ansi = UpperCase(Text(DropInfo.Graphics)) == "ANS";
  const CallerScreen screen = CallerScreenNow();
  c.utf8 = screen.Utf8;
  c.columns = screen.Columns > 0 ? screen.Columns : 80;
  // Without known rows the page length plus one stands in: 23 gives 24.
  c.rows = screen.Rows > 0 ? screen.Rows : DropInfo.PageLength + 1;
  return c;
}

std::string Argument(int i) { return DoorArgument(i).str(); }

}  // namespace molvan
