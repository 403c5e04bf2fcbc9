// Scan codes of the PC keyboard BIOS for the keys that have no character:
// ReadKey gives 0 for such a key and its scan code next. These are the
// codes of the keys that reach the kit this way (function keys, cursor and
// page keys, Alt with a letter or a digit, Shift and Ctrl with F1 to F10);
// the codes of the runs (F1 to F10, Shift-F1 to Ctrl-F10, Alt-1 to Alt-0)
// follow each other without a gap.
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
// Alt-1 to Alt-9, then Alt-0.
inline constexpr uint8_t kAlt1 = 0x78, kAlt9 = 0x80, kAlt0 = 0x81;

}  // namespace pc::scan
