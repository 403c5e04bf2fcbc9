#include "kit/output/datamacros.h"

#include <cstddef>
#include <cstring>
#include <optional>

#include "kit/core/conference.h"
#include "kit/core/session.h"
#include "kit/util/util.h"

namespace molvan {

namespace {

constexpr size_t kProtocolNamesOffset = 4028;
// Must not exceed the size of Str<30>, because ProtocolName copies this many bytes straight over
// one.
constexpr size_t kProtocolNameBytes = 31;

// Conference 263 becomes 7 here, so numbers 256 apart share a name, a position and a last file
// area.
uint8_t ConferenceLow8() { return uint8_t(uint32_t(int32_t(DropInfo.Conference)) & 0xFF); }

// Entry k of the configuration's protocol names, read at its offset in the
// record. Numbers whose entry would lie past the record's end give an
// empty text.
Text ProtocolName(uint8_t k) {
  size_t offset = kProtocolNamesOffset + kProtocolNameBytes * k;
  // The whole entry has to fit, so one that straddles the end is refused too. Entry 2 takes bytes
  // 4090 to 4120.
  if (offset + kProtocolNameBytes > sizeof(NodeConfigRecord)) return Text();
  Str<30> name;
  std::memcpy(&name, reinterpret_cast<const uint8_t*>(&NodeConfig) + offset, kProtocolNameBytes);
  return name;
}

Text RatioTypeText(uint8_t type) {
  switch (type) {
    case 0: return "NONE";
    case 1: return "FILES&BYTES";
    case 2: return "FILES";
    case 3: return "BYTES";
    case 4: return "DISABLED";
    default: return Text();
  }
}

}  // namespace

Text BytesAvailText() {
  const int32_t allowance = DropInfo.ByteAllowance;
  if (DropInfo.RatioType == 4) {
    // 32-bit signed arithmetic, wrapping as the board's numbers did.
    uint32_t left = uint32_t(allowance) - uint32_t(int32_t(DropInfo.ByteAllowanceUsed));
    return LongToText(int32_t(left), 0);
  }
  double x = double(DropInfo.Ratio) * double(DropInfo.UpBytes) - double(DropInfo.DlBytes);
  if (x > double(allowance)) return LongToText(allowance, 0);
  // "not above 0" rather than "0 or less", so that a damaged real (NaN)
  // gives 0 too instead of an undefined conversion.
  if (!(x > 0)) return "0";
  if (x >= 2147483647.0) return "2147483647";
  // To the nearest whole number, a half to the even one, as nearbyint
  // rounds, without the maths library that a door would load for it at
  // every start: adding 2^52 leaves no bits below the units.
  return LongToText(int32_t((x + 0x1p52) - 0x1p52), 0);
}

Text DataMacroValue(DataMacro m) {
  switch (m) {
    case DataMacro::BaudStr: return DropInfo.BaudStr;
    case DataMacro::BoardName: return NodeConfig.BoardName;
    case DataMacro::BytesAvail: return BytesAvailText();
    case DataMacro::Calls: return LongToText(DropInfo.Calls, 0);
    case DataMacro::Computer: return DropInfo.Computer;
    case DataMacro::ConfNum:
      if (NodeConfig.ConfRenumber) {
        const std::optional<int16_t> position = ConferencePosition(ConferenceLow8());
        // A missing conference file shows as empty, but a conference absent from the list shows as
        // -1.
        return position ? IntToText(*position, 0) : Text();
      }
      return IntToText(int16_t(uint32_t(int32_t(DropInfo.Conference)) & 0xFFFF), 0);
    case DataMacro::ConfName: return ConferenceName(ConferenceLow8());
    case DataMacro::CpsDown: return LongToText(DropInfo.CpsDown, 0);
    case DataMacro::CpsUp: return LongToText(DropInfo.CpsUp, 0);
    case DataMacro::RealName: return DropInfo.RealName;
    case DataMacro::Location: return DropInfo.Location;
    case DataMacro::Phone: return DropInfo.Phone;
    // The blank after NO makes both answers three characters wide, so text after the macro keeps
    // its column.
    case DataMacro::Who1: return DropInfo.Who1Flag != 0 ? "YES" : "NO ";
    case DataMacro::LastDir: {
      const std::optional<uint8_t> area = LastFileArea(ConferenceLow8());
      return area ? IntToText(*area, 0) : Text();
    }
    case DataMacro::Sysop: return NodeConfig.SysopName;
    case DataMacro::Located: return NodeConfig.BoardLocation;
    case DataMacro::UserName: return DropInfo.UserName;
    case DataMacro::SentBy: return DropInfo.SentBy;
    case DataMacro::Name: return DropInfo.UserName;
    case DataMacro::OnlineBaud: return DropInfo.OnlineBaud;
    case DataMacro::Node: return IntToText(DropInfo.DropNode, 0);
    case DataMacro::NetName: return DropInfo.NetName;
    // The division drops the fraction towards zero: 119 seconds show 1 and -119 show -1.
    case DataMacro::TimeLeft: return LongToText(int32_t(DropInfo.SecondsLeft) / 60, 0);
    case DataMacro::Time: return TimeText();
    case DataMacro::Date: return DateText();
    case DataMacro::Protocol:
      // Protocol 0 is answered before the table is consulted, so entry 0 is not read.
      if (DropInfo.Protocol == 0) return "None";
      return ProtocolName(DropInfo.Protocol);
    case DataMacro::DlBytes: return RealToText(DropInfo.DlBytes, 0);
    case DataMacro::RatioType: return RatioTypeText(DropInfo.RatioType);
    case DataMacro::Ratio:
      // Types above 4 also read DISABLED here, while RatioTypeText gives them an empty text.
      if (DropInfo.RatioType < 4) return IntToText(DropInfo.Ratio, 0);
      return "DISABLED";
    case DataMacro::MsgLeft: return LongToText(DropInfo.MsgLeft, 0);
    case DataMacro::MsgRead: return LongToText(DropInfo.MsgRead, 0);
    case DataMacro::LastDateOn: return DropInfo.LastDateOn;
    case DataMacro::Security: return IntToText(DropInfo.Security, 0);
    case DataMacro::UpBytes: return RealToText(DropInfo.UpBytes, 0);
    case DataMacro::DlFiles: return RealToText(double(int32_t(DropInfo.DlFiles)), 0);
    case DataMacro::UpFiles: return RealToText(double(int32_t(DropInfo.UpFiles)), 0);
  }
  // Reached only by a value outside the enumeration. Without a default case, a compiler can warn
  // about an enumerator that the switch lacks.
  return Text();
}

}  // namespace molvan
