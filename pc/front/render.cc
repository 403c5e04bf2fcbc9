// The renderer: video memory to terminal bytes, drawing what changed.
#include "pc/front/render.h"

#include <algorithm>
#include <cstring>

#include "pc/video/cp437.h"

namespace pc {

namespace {

// PC colour order (blue = 1, red = 4) to ANSI order (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Digits are collected from the lowest up and then appended in reverse: 120 is stored as 0, 2, 1.
// The do loop makes 0 come out as one digit. n must not be negative.
void AppendNumber(std::string& out, int n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = char('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += digits[--len];
}

// Takes positions from 0 and sends them from 1. Nothing is sent when the cursor already stands
// there, so a run of neighbouring changed cells costs a single move.
void MoveTo(Renderer& r, int row, int col, std::string& out) {
  if (r.hostRow == row && r.hostCol == col) return;
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, col + 1);
  out += 'H';
  r.hostRow = row;
  r.hostCol = col;
}

// Each change starts from SGR 0, so an earlier blink cannot linger. Attribute 0x1E gives
// foreground 14, sent as 90 + 3, and background 1, sent as 40 + 4: "0;93;44". The pen remembers
// only the attribute, so r.blinking may change only together with a pen reset, as ClearAll does.
void SetPen(Renderer& r, uint8_t attr, std::string& out) {
  if (r.pen == attr) return;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  const bool bit7 = (attr & 0x80) != 0;
  const bool blink = bit7 && r.blinking;
  if (bit7 && !r.blinking) bg += 8;
  out += "\x1b[0;";
  AppendNumber(out, (fg >= 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  out += ';';
  AppendNumber(out, (bg >= 8 ? 100 : 40) + kAnsiColour[bg & 7]);
  if (blink) out += ";5";
  out += 'm';
  r.pen = attr;
}

void ShowCursor(Renderer& r, bool show, std::string& out) {
  if (r.cursorShown == int(show)) return;
  out += show ? "\x1b[?25h" : "\x1b[?25l";
  r.cursorShown = show;
}

// Clears the terminal in grey on black; the shadow becomes that blank.
void ClearAll(Renderer& r, std::string& out) {
  // An unknown pen forces SetPen to write the colours, and that must come before the erase, since
  // many terminals fill erased cells with the current background.
  r.pen = -1;
  out += "\x1b[?7l";
  SetPen(r, 0x07, out);
  out += "\x1b[H\x1b[2J";
  r.hostRow = 0;
  r.hostCol = 0;
  for (int i = 0; i < kScreenColumns * kMaxScreenRows; ++i) {
    r.shadow[2 * i] = ' ';
    r.shadow[2 * i + 1] = 0x07;
  }
}

// Foreground colour does not count, as a blank cell shows none of it. The mask 0xF0 takes in bit
// 7, so a blank with only that bit set counts as shown.
bool CellShows(const uint8_t* cell) {
  const uint8_t ch = cell[0];
  return (ch != ' ' && ch != 0 && ch != 0xFF) || (cell[1] & 0xF0) != 0;
}

}  // namespace

ScreenView CurrentScreen() {
  ScreenView v;
  // Points into live video memory rather than a copy, so the view's cells change with later
  // writes.
  v.cells = VideoMemory();
  v.rows = ScreenRows();
  ScreenCursor(v.cursorCol, v.cursorRow);
  v.cursorVisible = CursorVisible();
  v.blinking = Blinking();
  v.refreshOn = RefreshOn();
  return v;
}

// The shadow is left as it is: with drawn false the next visible frame goes through ClearAll,
// which fills it. The -1 values match no real state, so the first move, colour and cursor change
// are all sent.
void RendererReset(Renderer& r, int termRows, int termCols) {
  r.termRows = std::max(termRows, 1);
  r.termCols = std::max(termCols, 1);
  r.drawn = false;
  r.dark = false;
  r.shadowRows = 0;
  r.blinking = true;
  r.pen = -1;
  r.hostRow = r.hostCol = -1;
  r.cursorShown = -1;
  r.cursorRow = r.cursorCol = 0;
}

void RenderFrame(Renderer& r, const ScreenView& v, std::string& out) {
  if (!v.refreshOn) {
    if (!r.dark) {
      // After SGR 0 the terminal writes in its own colours, which no PC attribute stands for. The
      // blank is sent once, and drawn = false makes the picture come back whole.
      r.pen = -1;
      out += "\x1b[0m\x1b[H\x1b[2J";
      r.hostRow = r.hostCol = 0;
      ShowCursor(r, false, out);
      r.dark = true;
      r.drawn = false;
    }
    return;
  }
  r.dark = false;
  // A change of rows leaves old rows on the terminal, and a change of
  // blink mode changes how bit 7 looks: both redraw everything.
  if (!r.drawn || r.shadowRows != v.rows || r.blinking != v.blinking) {
    r.blinking = v.blinking;
    ClearAll(r, out);
    r.drawn = true;
    r.shadowRows = v.rows;
  }
  const int rows = std::min(v.rows, r.termRows);
  const int cols = std::min(kScreenColumns, r.termCols);
  bool hidden = false;
  for (int y = 0; y < rows; ++y) {
    const int base = y * kScreenColumns * 2;
    if (std::memcmp(r.shadow + base, v.cells + base, size_t(cols) * 2) == 0) continue;
    for (int x = 0; x < cols; ++x) {
      const uint8_t* cell = v.cells + base + x * 2;
      uint8_t* shown = r.shadow + base + x * 2;
      if (cell[0] == shown[0] && cell[1] == shown[1]) continue;
      if (!hidden) {
        // No cursor flickering over the screen while it is drawn.
        ShowCursor(r, false, out);
        hidden = true;
      }
      MoveTo(r, y, x, out);
      SetPen(r, cell[1], out);
      out += Cp437Glyph(cell[0]);
      shown[0] = cell[0];
      shown[1] = cell[1];
      // Autowrap is off: at the last column the cursor stays put.
      r.hostCol = x + 1 < r.termCols ? x + 1 : -1;
    }
  }
  r.cursorRow = v.cursorRow;
  r.cursorCol = v.cursorCol;
  const int cy = v.cursorRow - 1, cx = v.cursorCol - 1;
  // A cursor in the clipped part of the picture is hidden instead of being shown at a wrong place.
  const bool onTerminal = cy >= 0 && cy < rows && cx >= 0 && cx < cols;
  if (onTerminal) MoveTo(r, cy, cx, out);
  ShowCursor(r, v.cursorVisible && onTerminal, out);
}

int RenderedLastRow(const Renderer& r) {
  if (!r.drawn) return 0;
  const int rows = std::min(r.shadowRows, r.termRows);
  int last = std::min(r.cursorCol > 1 ? r.cursorRow : 0, rows);
  // Searches upwards and stops at the cursor's row, which is already the answer if nothing below
  // it shows. With the cursor at row 9, column 2 of 25 rows, only rows 25 to 10 are searched.
  for (int y = rows - 1; y >= last; --y) {
    const uint8_t* row = r.shadow + y * kScreenColumns * 2;
    for (int x = 0; x < std::min(kScreenColumns, r.termCols); ++x) {
      if (CellShows(row + x * 2)) return y + 1;
    }
  }
  return last;
}

// Needs at most 15 bytes for the resets and 18 for the move, well within kLeaveBytes, and adds no
// terminating zero. The line feed after the move scrolls when lastRow is the terminal's bottom
// row, so the shell still gets a fresh line.
int RenderLeave(int lastRow, char* buf) {
  int n = 0;
  const auto put = [&](const char* s) {
    while (*s) buf[n++] = *s++;
  };
  put("\x1b[0m\x1b[?7h\x1b[?25h");
  if (lastRow > 0) {
    char digits[12];
    int len = 0;
    do {
      digits[len++] = char('0' + lastRow % 10);
      lastRow /= 10;
    } while (lastRow > 0 && len < 11);
    put("\x1b[");
    while (len > 0) buf[n++] = digits[--len];
    put(";1H\r\n");
  }
  return n;
}

}  // namespace pc
