// Video memory, text modes, the window, the cursor, the attribute and the
// console's text output.
#include <algorithm>
#include <bit>
#include <cstring>

#include "pc/video/console.h"
#include "pc/video/state.h"

namespace pc {
namespace video {

namespace {

constexpr ConsoleState Initial() {
  ConsoleState s{};
  for (int i = 0; i < kVideoMemoryBytes / 2; ++i) {
    s.mem[2 * i] = ' ';
    s.mem[2 * i + 1] = 0x07;
  }
  s.rows = 25;
  s.mode = kModeCO80;
  s.font8x8Rows = 50;
  s.wx1 = 0;
  s.wy1 = 0;
  s.wx2 = kScreenColumns - 1;
  s.wy2 = 24;
  s.attr = 0x07;
  s.normalAttr = 0x07;
  s.cursorShape = kNormalCursor;
  s.blinking = true;
  s.refreshOn = true;
  s.hookCountdown = kConsoleHookEvery;
  return s;
}

// Bytes that the text output acts on rather than shows: 7, 8, 10, 13.
constexpr uint32_t kControls = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);

void ScrollWindowUp() {
  const int width = g.wx2 - g.wx1 + 1;
  if (width == kScreenColumns) {
    // The rows turn: the top row's memory becomes the new bottom row.
    if (++g.turned == g.wy2 - g.wy1 + 1) g.turned = 0;
  } else {
    for (int y = g.wy1; y < g.wy2; ++y) {
      uint8_t* row = g.mem + (y * kScreenColumns + g.wx1) * 2;
      std::memmove(row, row + kScreenColumns * 2, size_t(width) * 2);
    }
  }
  Fill(CellAt(g.wx1, g.wy2), width, g.attr);
}

void LineFeed() {
  if (g.cy < g.wy2)
    ++g.cy;
  else
    ScrollWindowUp();
}

void Control(uint8_t b) {
  switch (b) {
    case 7:
      ++g.bells;
      break;
    case 8:
      if (g.cx > g.wx1) --g.cx;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      g.cx = g.wx1;
      break;
  }
}

}  // namespace

constinit ConsoleState g = Initial();

void Unturn() {
  if (!g.turned) return;
  uint8_t* top = g.mem + g.wy1 * kScreenColumns * 2;
  const size_t row = kScreenColumns * 2;
  std::rotate(top, top + size_t(g.turned) * row, top + size_t(g.wy2 - g.wy1 + 1) * row);
  g.turned = 0;
}

std::vector<std::string>& Messages() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace video

using video::g;

uint8_t* VideoMemory() {
  video::Unturn();
  return g.mem;
}
int ScreenRows() { return g.rows; }
int CurrentMode() { return g.mode; }

void SetFont8x8Rows(int rows) {
  if (rows == 43 || rows == 50) g.font8x8Rows = rows;
}

void TextMode(int mode) {
  // What the BIOS mode set does: the screen cleared to grey on black, the
  // normal cursor, blinking on, border black. Refresh is left as it was.
  g.mode = mode;
  g.rows = (mode & kFont8x8) ? g.font8x8Rows : 25;
  g.turned = 0;
  video::Fill(g.mem, kVideoMemoryBytes / 2, 0x07);
  g.wx1 = 0;
  g.wy1 = 0;
  g.wx2 = kScreenColumns - 1;
  g.wy2 = g.rows - 1;
  g.cx = 0;
  g.cy = 0;
  g.attr = g.normalAttr;
  g.cursorShape = (mode & 0xFF) == kModeMono ? 0x0B0C : video::kNormalCursor;
  g.blinking = true;
  g.border = 0;
  ++g.generation;
}

uint8_t NormalAttr() { return g.normalAttr; }

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > g.rows || x1 > x2 || y1 > y2) return;
  video::Unturn();
  g.wx1 = x1 - 1;
  g.wy1 = y1 - 1;
  g.wx2 = x2 - 1;
  g.wy2 = y2 - 1;
  g.cx = g.wx1;
  g.cy = g.wy1;
  ++g.generation;
}

void WindowRect(int& x1, int& y1, int& x2, int& y2) {
  x1 = g.wx1 + 1;
  y1 = g.wy1 + 1;
  x2 = g.wx2 + 1;
  y2 = g.wy2 + 1;
}

int WhereX() { return g.cx - g.wx1 + 1; }
int WhereY() { return g.cy - g.wy1 + 1; }

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > g.wx2 - g.wx1 + 1 || y > g.wy2 - g.wy1 + 1) return;
  g.cx = g.wx1 + x - 1;
  g.cy = g.wy1 + y - 1;
  ++g.generation;
}

uint8_t TextAttr() { return g.attr; }
void SetTextAttr(uint8_t attr) { g.attr = attr; }

void TextColor(int v) {
  uint8_t c = uint8_t(v);
  if (c > 15) c = (c & 0x0F) | 0x80;
  g.attr = uint8_t((g.attr & 0x70) | c);
}

void TextBackground(int v) { g.attr = uint8_t((g.attr & 0x8F) | ((v & 0x07) << 4)); }

void ClrScr() {
  const int width = g.wx2 - g.wx1 + 1;
  for (int y = g.wy1; y <= g.wy2; ++y) video::Fill(video::CellAt(g.wx1, y), width, g.attr);
  g.cx = g.wx1;
  g.cy = g.wy1;
  ++g.generation;
}

void ClrEol() {
  video::Fill(video::CellAt(g.cx, g.cy), g.wx2 - g.cx + 1, g.attr);
  ++g.generation;
}

void WriteChar(char c) {
  const uint8_t b = uint8_t(c);
  if (b <= 13 && ((video::kControls >> b) & 1)) {
    video::Control(b);
  } else {
    uint8_t* cell = video::CellAt(g.cx, g.cy);
    cell[0] = b;
    cell[1] = g.attr;
    if (g.cx < g.wx2) {
      ++g.cx;
    } else {
      g.cx = g.wx1;
      video::LineFeed();
    }
  }
  ++g.generation;
  if (--g.hookCountdown <= 0) {
    g.hookCountdown = kConsoleHookEvery;
    if (g.hook) g.hook();
  }
}

namespace video {
namespace {

// k glyphs written from the cursor along its row in the current attribute,
// then the cursor, the generation and the hook's turn moved on as k calls
// of WriteChar move them. REQUIRES: k >= 1, k within the window's row and
// the hook's countdown.
inline void PutRow(const uint8_t* p, size_t k) {
  uint8_t* cell = video::CellAt(g.cx, g.cy);
  const uint8_t attr = g.attr;
  for (size_t i = 0; i < k; ++i) {
    cell[2 * i] = p[i];
    cell[2 * i + 1] = attr;
  }
  g.generation += k;
  if (g.cx + int(k) <= g.wx2) {
    g.cx += int(k);
  } else {
    g.cx = g.wx1;
    LineFeed();
  }
  g.hookCountdown -= int(k);
  if (g.hookCountdown <= 0) {
    g.hookCountdown = kConsoleHookEvery;
    if (g.hook) g.hook();
  }
}

// Glyphs that fit the cursor's row and the hook's countdown.
inline size_t RowRoom(size_t n) { return std::min({n, size_t(g.wx2 - g.cx + 1), size_t(g.hookCountdown)}); }

// Four glyphs from p in the attribute, as the four cells' bytes in memory
// order (glyph, attribute, ...) on a little-endian machine.
inline uint64_t FourCells(const uint8_t* p, uint8_t attr) {
  uint32_t glyphs;
  std::memcpy(&glyphs, p, 4);
  uint64_t v = glyphs;
  v = (v | v << 16) & 0x0000FFFF0000FFFFu;
  v = (v | v << 8) & 0x00FF00FF00FF00FFu;
  return v | 0x0100010001000100u * attr;
}

inline bool IsControl(uint8_t b) { return b <= 13 && ((kControls >> b) & 1); }

}  // namespace
}  // namespace video

void WriteText(std::string_view s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t n = s.size();
  while (n > 0) {
    if (video::IsControl(*p)) {
      WriteChar(char(*p++));
      --n;
      continue;
    }
    // A run of glyphs as far as the window's right edge and the hook's
    // next turn: the cells written in one go, counted as WriteChar counts.
    const size_t limit = video::RowRoom(n);
    size_t k = 1;
    while (k < limit && !video::IsControl(p[k])) ++k;
    video::PutRow(p, k);
    p += k;
    n -= k;
  }
}

void WriteGlyphs(std::string_view s, uint8_t attr) {
  g.attr = attr;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t n = s.size();
  // Most runs (the glyphs between two colour changes of ANSI art) end
  // before the row and the hook's turn: cells, cursor and counts at once.
  if (int(n) <= g.wx2 - g.cx && int(n) < g.hookCountdown) {
    uint8_t* cell = video::CellAt(g.cx, g.cy);
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; i + 4 <= n; i += 4) {
        const uint64_t cells = video::FourCells(p + i, attr);
        std::memcpy(cell + 2 * i, &cells, 8);
      }
      if (i + 2 <= n) {
        const uint32_t cells = uint32_t(p[i] | attr << 8 | p[i + 1] << 16 | uint32_t(attr) << 24);
        std::memcpy(cell + 2 * i, &cells, 4);
        i += 2;
      }
    }
    for (; i < n; ++i) {
      cell[2 * i] = p[i];
      cell[2 * i + 1] = attr;
    }
    g.cx += int(n);
    g.generation += n;
    g.hookCountdown -= int(n);
    return;
  }
  while (n > 0) {
    const size_t k = video::RowRoom(n);
    video::PutRow(p, k);
    p += k;
    n -= k;
  }
}

void WriteGlyphs(std::string_view s) { WriteGlyphs(s, g.attr); }

void WriteLine(std::string_view s) {
  WriteText(s);
  WriteChar('\r');
  WriteChar('\n');
}

uint64_t ConsoleGeneration() { return g.generation; }
uint32_t BellCount() { return g.bells; }
void SetConsoleHook(ConsoleHook hook) { g.hook = hook; }

void ScreenCursor(int& col, int& row) {
  col = g.cx + 1;
  row = g.cy + 1;
}

void ConsoleReset(int rows, uint8_t normalAttr) {
  const ConsoleHook hook = g.hook;
  const LocalMessageHook messageHook = g.messageHook;
  const uint64_t generation = g.generation;
  const int font8x8Rows = g.font8x8Rows;
  g = video::Initial();
  g.hook = hook;
  g.messageHook = messageHook;
  g.generation = generation + 1;
  g.font8x8Rows = font8x8Rows;
  if (rows == 43 || rows == 50) {
    g.rows = rows;
    g.mode = kModeCO80 | kFont8x8;
  }
  g.wy2 = g.rows - 1;
  g.attr = normalAttr;
  g.normalAttr = normalAttr;
  video::Messages().clear();
}

}  // namespace pc
