// The session objects: the two records loaded from the board's files, the
// root block with the string table and the session record, and the kit-wide
// globals. There is exactly one session per process; every part of the kit
// reads and changes these fields directly. They exist from the end of
// KitInit until KitDone or Terminate releases them.
#pragma once

#include <cstdint>

#include "kit/core/records.h"
#include "kit/util/text.h"
#include "pc/dos/files.h"

namespace molvan {

// An event of the node's schedule.
struct EventRecord {
  Str<5> Time;       // hh:mm
  uint8_t Flags;     // bits 0-3 the kind; 0x10 offline, 0x20 online, 0x40 on hook, 0x80 off hook
  Str<30> Param;
};

struct SessionState {
  bool PagingOn;
  uint8_t LineCount;
  bool UserSession;
  uint8_t ScreenRows;
  bool TimeWarned;
  int32_t TimeAllowed;
  EventRecord NextEvent;
  EventRecord LastEvent;
  uint8_t StatusPage;
  uint8_t KeySource;   // 1 local keyboard, 2 caller
  uint16_t LastMinute;
  Text PromptText;
  bool ForcedLogoff;
  bool StopDisplay;
  bool KeepLine;
  bool CarrierCheck;
  bool TimeCheck;
  Str<8> LastLocalKey;
  bool Blanked;
  uint32_t DropStamp;
  bool SkipDisplays;
  uint8_t InfoPageCounter;
  // A character of the caller's read ahead by the key decoder that belongs
  // to no key before it: GetKey returns it first.
  bool CallerCharHeld;
  uint8_t CallerChar;
};

// One entry of the MCI text list.
struct MciEntry {
  Text Value;
  MciEntry* Next;
};

// One string-table entry as stored: 256 bytes.
using StringEntry = Text;

struct KitRoot {
  MciEntry** MciList;
  StringEntry* StringsBlock1;  // entries 1 to 50
  StringEntry* StringsBlock2;  // 51 to 99
  StringEntry* StringsBlock3;  // 100 to 150
  StringEntry* StringsBlock4;  // 151 to 200
  uint8_t* FlagCRecord;
  SessionState* Session;
};

// The saved local screen (screen layout).
struct SavedScreen {
  uint8_t Cells[10000];
  uint8_t CursorX;
  uint8_t CursorY;
};

extern NodeConfigRecord NodeConfig;
extern DropInfoRecord DropInfo;
extern KitRoot* Root;
extern uint8_t NodeNumber;
extern bool QuickStart;
extern pc::TextFile CaptureFile;
extern uint8_t FileOpenMode;
extern SavedScreen* ScreenSaveBuffer;
extern uint8_t ArrowFlags;

// ArrowFlags holds the cursor keys that the last GetInputKey decoded (it
// clears them first): eight flags, one bit each, flag n in bit n - 1, in
// the order up, down, left, right, then down, up, left, right again. A
// cursor key sets both flags of its direction, so a door may test either,
// or the direction's pair (kArrowUp, ...).
constexpr uint8_t kArrowFlagUp1 = 0x01;     // flag 1
constexpr uint8_t kArrowFlagDown1 = 0x02;   // flag 2
constexpr uint8_t kArrowFlagLeft1 = 0x04;   // flag 3
constexpr uint8_t kArrowFlagRight1 = 0x08;  // flag 4
constexpr uint8_t kArrowFlagDown2 = 0x10;   // flag 5
constexpr uint8_t kArrowFlagUp2 = 0x20;     // flag 6
constexpr uint8_t kArrowFlagLeft2 = 0x40;   // flag 7
constexpr uint8_t kArrowFlagRight2 = 0x80;  // flag 8
// What each cursor key sets.
constexpr uint8_t kArrowUp = kArrowFlagUp1 | kArrowFlagUp2;
constexpr uint8_t kArrowDown = kArrowFlagDown1 | kArrowFlagDown2;
constexpr uint8_t kArrowLeft = kArrowFlagLeft1 | kArrowFlagLeft2;
constexpr uint8_t kArrowRight = kArrowFlagRight1 | kArrowFlagRight2;

// Record files are opened read/write; once the capture file is open, with
// no sharing restriction.
constexpr uint8_t kModeReadWrite = pc::kAccessReadWrite;
constexpr uint8_t kModeReadWriteShared = pc::kAccessReadWrite | pc::kShareDenyNone;
// The mode for the board's record files that the kit only reads (the
// configuration, the drop file, the string table, the user base, the
// statistics): FileOpenMode's sharing with read access alone, so that a
// write-protected board file is read like any other.
inline uint8_t ReadOnlyOpenMode() { return uint8_t((FileOpenMode & 0x70) | pc::kAccessRead); }

// Creates KitRoot, the four string blocks and SessionState, zero-filled.
void CreateSessionObjects();
// Releases the string blocks, the session record, the saved screen (if any)
// and the root block, in that order. Safe when nothing was created.
void ReleaseSessionObjects();
// Zeroes every record and global, as at program start (tests).
void ResetSessionGlobals();

}  // namespace molvan
