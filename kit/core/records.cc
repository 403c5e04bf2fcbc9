/*
 * Describes the three binary records as tables, so that code can reach a field by its name without
 * knowing the struct. The FIELD macro computes each entry from the struct itself, with KindOf and
 * Element examining the member's type, so offsets and widths follow the declarations. FindField
 * then searches whichever table it is given. The assertions at the end pin chosen offsets to fixed
 * numbers, so a declaration change that shifts one of them stops the build.
 */
#include "kit/core/records.h"

#include <cstring>

namespace molvan {

namespace {

// Maps a member's type to its storage kind at compile time. A type not listed falls through to
// Text, so a new numeric type needs its own branch or it would be described as a length-prefixed
// string.
template <typename T>
constexpr FieldKind KindOf() {
  if constexpr (std::is_same_v<T, Le16>) return FieldKind::Int16;
  else if constexpr (std::is_same_v<T, Le32>) return FieldKind::Int32;
  else if constexpr (std::is_same_v<T, LeU32>) return FieldKind::UInt32;
  else if constexpr (std::is_same_v<T, LeReal>) return FieldKind::Real;
  else if constexpr (std::is_same_v<T, char>) return FieldKind::Char;
  else if constexpr (std::is_same_v<T, uint8_t>) return FieldKind::Byte;
  else return FieldKind::Text;
}

// Splits a member's type into one element and a repeat count. A plain member counts as one; the
// specialisation for T[N] takes over for arrays, so SysopMacros gives Str<65>, 66 bytes wide, with
// count 20.
template <typename T>
struct Element {
  using type = T;
  static constexpr uint16_t count = 1;
};
template <typename T, size_t N>
struct Element<T[N]> {
  using type = T;
  static constexpr uint16_t count = N;
};

}  // namespace

// The member's name becomes the lookup key, so renaming a member also changes what FindField
// accepts. The casts to 16 bits lose nothing, as the largest record is 10000 bytes. BaudRate in
// NodeConfigRecord yields offset 858, width 4, Int32 and count 1.
#define FIELD(Record, Name)                                              \
  FieldInfo {                                                            \
    #Name, uint16_t(offsetof(Record, Name)),                             \
        uint16_t(sizeof(Element<decltype(Record::Name)>::type)),         \
        KindOf<Element<decltype(Record::Name)>::type>(),                 \
        Element<decltype(Record::Name)>::count                           \
  }

// The table is a function-local static, so the returned span stays valid after the call. The Board
// gaps are left out and cannot be reached by name; a new member has to be added here by hand.
std::span<const FieldInfo> NodeConfigFields() {
  using R = NodeConfigRecord;
  static const FieldInfo table[] = {
      FIELD(R, BoardName),       FIELD(R, SysopName),       FIELD(R, BoardLocation),
      FIELD(R, TextPath),        FIELD(R, SystemPath),      FIELD(R, NfoPath),
      FIELD(R, CapturePath),     FIELD(R, UartIrq),         FIELD(R, UartVector),
      FIELD(R, UartBase),        FIELD(R, PortType),        FIELD(R, PortNumber),
      FIELD(R, BaudRate),        FIELD(R, Parity),          FIELD(R, DataBits),
      FIELD(R, StopBits),        FIELD(R, HangupText),      FIELD(R, OffHookCommand),
      FIELD(R, SystemPassword),  FIELD(R, SystemPassword2), FIELD(R, NewUserPassword),
      FIELD(R, VipPassword),     FIELD(R, RingFlash),       FIELD(R, RingSound),
      FIELD(R, UseQvDrop),       FIELD(R, BlankerOn),       FIELD(R, BlankerSeconds),
      FIELD(R, StatusFore),      FIELD(R, StatusBack),      FIELD(R, StatusAlertFore),
      FIELD(R, Monochrome),      FIELD(R, ConfRenumber),    FIELD(R, SysopMacros),
      FIELD(R, ProtocolNames),   FIELD(R, DisplayPaths),    FIELD(R, Lines25),
      FIELD(R, Lines30),         FIELD(R, Lines34),         FIELD(R, Lines43),
      FIELD(R, Lines50),         FIELD(R, Lines60),         FIELD(R, RingAlert),
  };
  return table;
}

// A member left out of this list still compiles; it only shows when FindField returns nullptr for
// its name.
std::span<const FieldInfo> DropInfoFields() {
  using R = DropInfoRecord;
  static const FieldInfo table[] = {
      FIELD(R, UserName),    FIELD(R, Location),          FIELD(R, RealName),
      FIELD(R, NetName),     FIELD(R, Password),          FIELD(R, Phone),
      FIELD(R, Computer),    FIELD(R, ConfCode),          FIELD(R, Conference),
      FIELD(R, PageLength),  FIELD(R, Ratio),             FIELD(R, RatioType),
      FIELD(R, Security),    FIELD(R, Calls),             FIELD(R, UpFiles),
      FIELD(R, DlFiles),     FIELD(R, UpBytes),           FIELD(R, DlBytes),
      FIELD(R, ByteAllowanceUsed), FIELD(R, ByteAllowance), FIELD(R, MsgLeft),
      FIELD(R, MsgRead),     FIELD(R, CpsUp),             FIELD(R, CpsDown),
      FIELD(R, LastDateOn),  FIELD(R, SecondsLeft),       FIELD(R, NodeValue2),
      FIELD(R, Language),    FIELD(R, Protocol),          FIELD(R, Hidden),
      FIELD(R, SentBy),      FIELD(R, FlagFDrop),         FIELD(R, Who1Flag),
      FIELD(R, StartTime),   FIELD(R, OnlineBaud),        FIELD(R, BaudStr),
      FIELD(R, FlagS),       FIELD(R, FlagC),             FIELD(R, StatusLineOn),
      FIELD(R, CaptureOn),   FIELD(R, FlagF),             FIELD(R, ChatPending),
      FIELD(R, Graphics),    FIELD(R, LocalMode),         FIELD(R, NodeValue1),
      FIELD(R, DropNode),    FIELD(R, NodeFlag1),
  };
  return table;
}

// This record has no gaps, so the entries cover all 106 bytes: the last one is a single byte at
// offset 105.
std::span<const FieldInfo> NodeStatusFields() {
  using R = NodeStatusRecord;
  static const FieldInfo table[] = {
      FIELD(R, UserName),   FIELD(R, Location),    FIELD(R, NodeValue1),
      FIELD(R, BaudRate),   FIELD(R, Who1Flag),    FIELD(R, Status),
      FIELD(R, Activity),   FIELD(R, SecondsLeft), FIELD(R, NodeValue2),
      FIELD(R, Conference), FIELD(R, NodeFlag1),
  };
  return table;
}

#undef FIELD

// Linear search with an exact, case-sensitive match. The result points into the caller's table and
// is no copy. For a row, element k counted from 0 lies at offset + k * width: SysopMacros[2] is at
// 2313 + 2 * 66 = 2445.
const FieldInfo* FindField(std::span<const FieldInfo> table, const char* name) {
  for (const FieldInfo& f : table)
    if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

// The layouts as the board writes them; a moved field is a broken board.
static_assert(offsetof(NodeConfigRecord, NfoPath) == 601);
// An offset is the previous one plus the bytes between: NfoPath at 601 takes 61 bytes and Board662
// another 61, which gives 723.
static_assert(offsetof(NodeConfigRecord, CapturePath) == 723);
static_assert(offsetof(NodeConfigRecord, UartIrq) == 845);
static_assert(offsetof(NodeConfigRecord, BaudRate) == 858);
static_assert(offsetof(NodeConfigRecord, HangupText) == 938);
static_assert(offsetof(NodeConfigRecord, OffHookCommand) == 1082);
static_assert(offsetof(NodeConfigRecord, SystemPassword) == 1458);
static_assert(offsetof(NodeConfigRecord, RingFlash) == 1532);
static_assert(offsetof(NodeConfigRecord, UseQvDrop) == 1538);
static_assert(offsetof(NodeConfigRecord, BlankerOn) == 1541);
static_assert(offsetof(NodeConfigRecord, BlankerSeconds) == 1542);
static_assert(offsetof(NodeConfigRecord, StatusFore) == 1546);
static_assert(offsetof(NodeConfigRecord, Monochrome) == 1553);
static_assert(offsetof(NodeConfigRecord, ConfRenumber) == 1556);
static_assert(offsetof(NodeConfigRecord, SysopMacros) == 2313);
// The 20 macros of 66 bytes end at 3633, and 395 board bytes follow.
static_assert(offsetof(NodeConfigRecord, ProtocolNames) == 4028);
static_assert(offsetof(NodeConfigRecord, DisplayPaths) == 4704);
static_assert(offsetof(NodeConfigRecord, Lines25) == 5317);
static_assert(offsetof(NodeConfigRecord, RingAlert) == 5330);
static_assert(offsetof(DropInfoRecord, ConfCode) == 202);
static_assert(offsetof(DropInfoRecord, PageLength) == 210);
static_assert(offsetof(DropInfoRecord, Calls) == 215);
static_assert(offsetof(DropInfoRecord, UpFiles) == 227);
static_assert(offsetof(DropInfoRecord, CpsDown) == 271);
static_assert(offsetof(DropInfoRecord, LastDateOn) == 323);
static_assert(offsetof(DropInfoRecord, SecondsLeft) == 368);
static_assert(offsetof(DropInfoRecord, NodeValue2) == 384);
static_assert(offsetof(DropInfoRecord, Language) == 400);
static_assert(offsetof(DropInfoRecord, Hidden) == 403);
static_assert(offsetof(DropInfoRecord, SentBy) == 405);
static_assert(offsetof(DropInfoRecord, FlagFDrop) == 506);
static_assert(offsetof(DropInfoRecord, Who1Flag) == 525);
static_assert(offsetof(DropInfoRecord, StartTime) == 675);
static_assert(offsetof(DropInfoRecord, OnlineBaud) == 684);
static_assert(offsetof(DropInfoRecord, BaudStr) == 691);
static_assert(offsetof(DropInfoRecord, FlagS) == 754);
static_assert(offsetof(DropInfoRecord, ChatPending) == 760);
static_assert(offsetof(DropInfoRecord, Graphics) == 761);
static_assert(offsetof(DropInfoRecord, LocalMode) == 765);
static_assert(offsetof(DropInfoRecord, NodeValue1) == 1114);
static_assert(offsetof(DropInfoRecord, DropNode) == 1118);
// Two 31-byte texts, two 4-byte numbers and two single bytes come to 72.
static_assert(offsetof(NodeStatusRecord, Activity) == 72);
static_assert(offsetof(NodeStatusRecord, SecondsLeft) == 93);
static_assert(offsetof(NodeStatusRecord, Conference) == 101);

}  // namespace molvan
