// The board's binary records that the kit reads and writes: the node's
// configuration (CONFIG.<node>), the caller's drop file (MOLDOOR.<node>,
// QVDOOR.<node>) and the node status record (NODE.<node>).
//
// Each record is declared field by field at its exact file offset; the gaps
// are the board's bytes, which the kit does not interpret. Every member is
// byte-aligned, so a record is its file image and is read and written whole.
// The field tables below describe the same layouts as data (name, offset,
// width, kind) for the board tool, which writes records by field name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/util/le.h"
#include "kit/util/text.h"

namespace molvan {

struct NodeConfigRecord {
  Str<30> BoardName;          // 0
  Str<30> SysopName;          // 31
  Str<50> BoardLocation;      // 62
  Str<60> TextPath;           // 113
  Str<60> SystemPath;         // 174
  uint8_t Board235[366];
  Str<60> NfoPath;            // 601
  uint8_t Board662[61];
  Str<60> CapturePath;        // 723
  uint8_t Board784[61];
  uint8_t UartIrq;            // 845
  Str<3> UartVector;          // 846
  Str<5> UartBase;            // 850
  uint8_t PortType;           // 856
  uint8_t PortNumber;         // 857
  Le32 BaudRate;              // 858
  char Parity;                // 862
  uint8_t DataBits;           // 863
  uint8_t StopBits;           // 864
  uint8_t Board865[73];
  Str<80> HangupText;         // 938
  uint8_t Board1019[63];
  Str<80> OffHookCommand;     // 1082
  uint8_t Board1163[295];
  Str<15> SystemPassword;     // 1458
  Str<15> SystemPassword2;    // 1474
  Str<15> NewUserPassword;    // 1490
  Str<15> VipPassword;        // 1506
  uint8_t Board1522[10];
  uint8_t RingFlash;          // 1532
  uint8_t RingSound;          // 1533
  uint8_t Board1534[4];
  uint8_t UseQvDrop;          // 1538
  uint8_t Board1539[2];
  uint8_t BlankerOn;          // 1541
  Le16 BlankerSeconds;        // 1542
  uint8_t Board1544[2];
  uint8_t StatusFore;         // 1546
  uint8_t StatusBack;         // 1547
  uint8_t StatusAlertFore;    // 1548
  uint8_t Board1549[4];
  uint8_t Monochrome;         // 1553
  uint8_t Board1554[2];
  uint8_t ConfRenumber;       // 1556
  uint8_t Board1557[756];
  Str<65> SysopMacros[20];    // 2313: Shift-F1..F10, then Ctrl-F1..F10
  uint8_t Board3633[395];
  Str<30> ProtocolNames[21];  // 4028 + 31 * k; entry k from 1, entry 0 unused
  uint8_t Board4679[25];
  Str<60> DisplayPaths[5];    // 4704: languages 1 to 5
  uint8_t Board5009[308];
  uint8_t Lines25;            // 5317
  uint8_t Lines30;
  uint8_t Lines34;
  uint8_t Lines43;
  uint8_t Lines50;
  uint8_t Lines60;
  uint8_t Board5323[7];
  uint8_t RingAlert;          // 5330
  uint8_t Board5331[4669];
};

struct DropInfoRecord {
  Str<30> UserName;           // 0
  Str<30> Location;           // 31
  Str<30> RealName;           // 62
  Str<30> NetName;            // 93
  Str<15> Password;           // 124
  Str<30> Phone;              // 140
  Str<30> Computer;           // 171
  Str<3> ConfCode;            // 202
  Le32 Conference;            // 206
  uint8_t PageLength;         // 210
  uint8_t Board211[1];
  uint8_t Ratio;              // 212
  uint8_t RatioType;          // 213
  uint8_t Security;           // 214
  Le32 Calls;                 // 215
  uint8_t Board219[8];
  Le32 UpFiles;               // 227
  Le32 DlFiles;               // 231
  LeReal UpBytes;             // 235
  LeReal DlBytes;             // 243
  Le32 ByteAllowanceUsed;     // 251
  Le32 ByteAllowance;         // 255
  Le32 MsgLeft;               // 259
  Le32 MsgRead;               // 263
  Le32 CpsUp;                 // 267
  Le32 CpsDown;               // 271
  uint8_t Board275[48];
  Str<10> LastDateOn;         // 323
  uint8_t Board334[34];
  Le32 SecondsLeft;           // 368
  uint8_t Board372[12];
  LeU32 NodeValue2;           // 384
  uint8_t Board388[12];
  uint8_t Language;           // 400
  uint8_t Protocol;           // 401
  uint8_t Board402[1];
  uint8_t Hidden;             // 403
  uint8_t Board404[1];
  Str<80> SentBy;             // 405
  uint8_t Board486[20];
  uint8_t FlagFDrop;          // 506
  uint8_t Board507[18];
  uint8_t Who1Flag;           // 525
  uint8_t Board526[149];
  Str<8> StartTime;           // 675
  Str<6> OnlineBaud;          // 684
  Str<60> BaudStr;            // 691
  uint8_t Board752[2];
  uint8_t FlagS;              // 754
  uint8_t FlagC;              // 755
  uint8_t StatusLineOn;       // 756
  uint8_t CaptureOn;          // 757
  uint8_t FlagF;              // 758
  uint8_t Board759[1];
  uint8_t ChatPending;        // 760
  Str<3> Graphics;            // 761
  uint8_t LocalMode;          // 765
  uint8_t Board766[348];
  LeU32 NodeValue1;           // 1114
  uint8_t DropNode;           // 1118
  uint8_t NodeFlag1;          // 1119
  uint8_t Board1120[333];
};

struct NodeStatusRecord {
  Str<30> UserName;           // 0
  Str<30> Location;           // 31
  LeU32 NodeValue1;           // 62
  Le32 BaudRate;              // 66
  uint8_t Who1Flag;           // 70
  uint8_t Status;             // 71
  Str<20> Activity;           // 72
  Le32 SecondsLeft;           // 93
  LeU32 NodeValue2;           // 97
  Le32 Conference;            // 101
  uint8_t NodeFlag1;          // 105
};

static_assert(sizeof(NodeConfigRecord) == 10000);
static_assert(sizeof(DropInfoRecord) == 1453);
static_assert(sizeof(NodeStatusRecord) == 106);

// How a field is stored.
enum class FieldKind : uint8_t {
  Text,   // length byte + characters; width is capacity + 1
  Byte,   // 8-bit unsigned number or flag
  Char,   // one character
  Int16,  // 16-bit signed, little-endian
  Int32,  // 32-bit signed, little-endian
  UInt32, // 32-bit unsigned, little-endian
  Real,   // 8-byte IEEE real
};

// One field of a record layout. `count` is above 1 for a row of equal
// fields that follow each other (SysopMacros, ProtocolNames, DisplayPaths);
// `width` is then the width of one of them.
struct FieldInfo {
  const char* name;
  uint16_t offset;
  uint16_t width;
  FieldKind kind;
  uint16_t count;
};

std::span<const FieldInfo> NodeConfigFields();
std::span<const FieldInfo> DropInfoFields();
std::span<const FieldInfo> NodeStatusFields();

// The field of that name in the table, or nullptr.
const FieldInfo* FindField(std::span<const FieldInfo> table, const char* name);

}  // namespace molvan
