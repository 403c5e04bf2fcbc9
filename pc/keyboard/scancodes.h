// Scan codes of the PC keyboard BIOS (the US layout), by key. A key that
// has no character (a function, cursor or page key, Alt with a letter or a
// digit, Shift, Ctrl and Alt with F1 to F12) reads as character 0 with its
// scan code next; a key with a character carries its scan code beside it,
// the same for its shifted form. The codes of each run named by its first
// and last key (F1 to F10 with each shift, Alt-1 to Alt-9, a row of the
// main block) follow each other without a gap. Names only: no code.
#pragma once

#include <cstdint>

namespace pc::scan {

inline constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F,
                         kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
inline constexpr uint8_t kShiftF1 = 0x54, kShiftF10 = 0x5D, kCtrlF1 = 0x5E, kCtrlF10 = 0x67;

inline constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
inline constexpr uint8_t kPgUp = 0x49, kPgDn = 0x51;

inline constexpr uint8_t kAltA = 0x1E, kAltC = 0x2E, kAltF = 0x21, kAltG = 0x22, kAltH = 0x23,
                         kAltI = 0x17, kAltL = 0x26, kAltM = 0x32, kAltQ = 0x10, kAltR = 0x13,
                         kAltS = 0x1F, kAltV = 0x2F, kAltX = 0x2D;
// Alt-1 to Alt-9, then Alt-0, Alt-minus and Alt-equals.
inline constexpr uint8_t kAlt1 = 0x78, kAlt9 = 0x80, kAlt0 = 0x81, kAltMinus = 0x82, kAltEquals = 0x83;
// Alt-F1 to Alt-F10.
inline constexpr uint8_t kAltF1 = 0x68, kAltF10 = 0x71;
// F11 and F12 come after the rest, each shift in a pair.
inline constexpr uint8_t kF11 = 0x85, kF12 = 0x86, kShiftF11 = 0x87, kShiftF12 = 0x88, kCtrlF11 = 0x89,
                         kCtrlF12 = 0x8A, kAltF11 = 0x8B, kAltF12 = 0x8C;

// The rest of the cursor block, and the whole block with Ctrl and with Alt.
inline constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kIns = 0x52, kDel = 0x53;
inline constexpr uint8_t kCtrlUp = 0x8D, kCtrlDown = 0x91, kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlHome = 0x77,
                         kCtrlEnd = 0x75, kCtrlPgUp = 0x84, kCtrlPgDn = 0x76, kCtrlIns = 0x92, kCtrlDel = 0x93;
inline constexpr uint8_t kAltUp = 0x98, kAltDown = 0xA0, kAltLeft = 0x9B, kAltRight = 0x9D, kAltHome = 0x97,
                         kAltEnd = 0x9F, kAltPgUp = 0x99, kAltPgDn = 0xA1, kAltIns = 0xA2, kAltDel = 0xA3;
// The keypad keys of their own; its digits and its full stop are the
// cursor block's keys, its Enter the main one.
inline constexpr uint8_t kPad5 = 0x4C, kPadPlus = 0x4E, kPadMinus = 0x4A, kPadStar = 0x37;

// Keys of the main block with a character of their own.
inline constexpr uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C, kSpace = 0x39;
// The first key of each row of the main block: 1 2 3 4 5 6 7 8 9 0 - =;
// Q W E R T Y U I O P [ ]; A S D F G H J K L ; ' `; \ Z X C V B N M , . /
inline constexpr uint8_t kKey1 = 0x02, kKeyQ = 0x10, kKeyA = 0x1E, kKeyBackslash = 0x2B;

}  // namespace pc::scan
