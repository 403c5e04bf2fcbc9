// The data macros: @-macros whose value is a fact about the caller, the
// board, the conference or the moment. ExpandMacros matches the name and
// asks for the value here; every value is computed afresh from DropInfo,
// NodeConfig, the conference files and the clock, with numbers in decimal,
// no leading blanks and no digit grouping.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

namespace molvan {

enum class DataMacro : uint8_t {
  BaudStr, BoardName, BytesAvail, Calls, Computer, ConfNum, ConfName, CpsDown, CpsUp,
  RealName, Location, Phone, Who1, LastDir, Sysop, Located, UserName, SentBy, Name,
  OnlineBaud, Node, NetName, TimeLeft, Time, Date, Protocol, DlBytes, RatioType, Ratio,
  MsgLeft, MsgRead, LastDateOn, Security, UpBytes, DlFiles, UpFiles,
};

Text DataMacroValue(DataMacro m);

// What the caller may still download: with the ratio disabled the
// allowance left; otherwise ratio times upload bytes less download bytes,
// capped by the allowance, at least 0, at most 2147483647, rounded half to
// even.
Text BytesAvailText();

}  // namespace molvan
