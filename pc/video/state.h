// The console's one record, shared by the files of pc/video (not for use
// outside the folder). Screen positions here count from 0.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pc/video/console.h"

namespace pc::video {

struct ConsoleState {
  uint8_t mem[kVideoMemoryBytes];
  int rows;
  int mode;
  int font8x8Rows;
  // Window, inclusive, and the cursor, all on the screen.
  int wx1, wy1, wx2, wy2;
  int cx, cy;
  uint8_t attr;
  uint8_t normalAttr;
  uint16_t cursorShape;
  bool blinking;
  bool refreshOn;
  int border;
  int soundHz;
  uint64_t generation;
  uint32_t bells;
  int hookCountdown;
  ConsoleHook hook;
  LocalMessageHook messageHook;
};

extern ConsoleState g;
std::vector<std::string>& Messages();

constexpr uint16_t kNormalCursor = 0x0607;

// Blank cells in attribute attr over count cells from cell index first.
inline void Fill(int first, int count, uint8_t attr) {
  // A cell's two bytes as one store: the loop then fills several at once.
  const uint16_t blank = std::endian::native == std::endian::little ? uint16_t(' ' | attr << 8) : uint16_t(' ' << 8 | attr);
  uint8_t* p = g.mem + first * 2;
  for (int i = 0; i < count; ++i) std::memcpy(p + 2 * i, &blank, 2);
}

}  // namespace pc::video
