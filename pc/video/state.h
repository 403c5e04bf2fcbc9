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
  // A window as wide as the screen scrolls by turning its rows in place:
  // its row r (from 0) lies in memory row wy1 + (r + turned) % height.
  // Whoever looks at the memory first has them put back in order.
  int turned;
  ConsoleHook hook;
  LocalMessageHook messageHook;
};

extern ConsoleState g;
std::vector<std::string>& Messages();

constexpr uint16_t kNormalCursor = 0x0607;

// The memory of screen row y (from 0), the window's rows as turned.
inline uint8_t* RowCells(int y) {
  if (g.turned && y >= g.wy1 && y <= g.wy2) {
    const int height = g.wy2 - g.wy1 + 1;
    int r = y - g.wy1 + g.turned;
    if (r >= height) r -= height;
    y = g.wy1 + r;
  }
  return g.mem + y * kScreenColumns * 2;
}

// The cell at column x of row y (from 0).
inline uint8_t* CellAt(int x, int y) { return RowCells(y) + x * 2; }

// The window's rows back in screen order in memory.
void Unturn();

// Blank cells in attribute attr over count cells from `cells` on.
inline void Fill(uint8_t* cells, int count, uint8_t attr) {
  // A cell's two bytes as one store: the loop then fills several at once.
  const uint16_t blank = std::endian::native == std::endian::little ? uint16_t(' ' | attr << 8) : uint16_t(' ' << 8 | attr);
  for (int i = 0; i < count; ++i) std::memcpy(cells + 2 * i, &blank, 2);
}

}  // namespace pc::video
