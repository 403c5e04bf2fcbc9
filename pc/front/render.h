// The renderer: turns a picture of the PC screen (video memory, cursor,
// blink mode, refresh) into the bytes that show it on an ANSI terminal
// that speaks UTF-8, drawing only the cells that changed since the last
// frame. It keeps a shadow copy of what the terminal shows and knows
// nothing of where the bytes go, so every front end (the local terminal,
// an attached one) can keep one renderer per terminal it serves.
//
// The terminal is drawn from its top left with autowrap off; rows and
// columns beyond the terminal's size are not drawn. Attributes become SGR
// colours (PC colour numbers mapped to ANSI order, 8-15 as bright colours
// 90-97 and 100-107); attribute bit 7 is blink (SGR 5) while the screen
// blinks, a bright background otherwise. With refresh off the terminal
// shows a blank screen; the picture comes back when refresh is on again.
#pragma once

#include <cstdint>
#include <string>

#include "pc/video/console.h"

namespace pc {

// A picture of the PC screen.
struct ScreenView {
  const uint8_t* cells;  // kScreenColumns * rows cells of (character, attribute)
  int rows;
  int cursorCol, cursorRow;  // on the screen, from 1
  bool cursorVisible;
  bool blinking;
  bool refreshOn;
};

// The console as it stands now.
ScreenView CurrentScreen();

struct Renderer {
  int termRows, termCols;
  // What the terminal shows, cell by cell; valid when `drawn`.
  uint8_t shadow[kScreenColumns * kMaxScreenRows * 2];
  bool drawn;        // the terminal shows the shadow (false: redraw all)
  bool dark;         // the terminal shows the blank of refresh off
  int shadowRows;    // rows of the picture the shadow was drawn from
  bool blinking;     // blink mode the shadow was drawn in
  int pen;           // attribute the terminal writes with; -1 unknown
  int hostRow, hostCol;  // terminal cursor, from 0; -1 unknown
  int cursorShown;   // terminal cursor visible: 1, 0, -1 unknown
  int cursorRow, cursorCol;  // the PC cursor (from 1) at the last frame
};

// Starts over for a terminal of the given size: the next frame clears it
// and draws the whole picture.
void RendererReset(Renderer& r, int termRows, int termCols);

// Appends to out what brings the terminal from the last frame to v.
void RenderFrame(Renderer& r, const ScreenView& v, std::string& out);

// The last row (from 1) of the picture on the terminal that shows
// something (a character other than a blank, or a background colour), or
// the cursor's row at the last frame if that is lower and the cursor
// stands past its first column; at most the terminal's last row, 0 while
// nothing is drawn or nothing shows. Allocates nothing.
int RenderedLastRow(const Renderer& r);

// Writes into buf (at least kLeaveBytes) what leaves the terminal for the
// shell after the last frame: colours reset, autowrap back on, the cursor
// shown at the start of the line after `lastRow`. Returns the byte count.
// Allocates nothing, so a signal handler may call it.
constexpr int kLeaveBytes = 64;
int RenderLeave(int lastRow, char* buf);

}  // namespace pc
