/*
 * Changes the local console's line count and carries picture and cursor across. The line-count
 * flags in NodeConfig decide both the size of a copy and the mode that is set, while the session's
 * ScreenRows gives the bottom of the output window, so a switch updates all of them before it sets
 * mode and window.
 */
#include "kit/console/screen.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kit/console/statusline.h"
#include "pc/dos/system.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

SessionState& S() { return *Root->Session; }

// Video memory holds at most 50 rows; a 60-row setting cannot copy more.
int CopyBytes() { return std::min(ScreenBytes(), pc::kScreenColumns * pc::kMaxScreenRows * 2); }

void SetOutputWindow() {
  pc::Window(1, DropInfo.StatusLineOn ? 3 : 1, pc::kScreenColumns, S().ScreenRows);
}

}  // namespace

int ScreenBytes() {
  const NodeConfigRecord& c = NodeConfig;
  int rows = c.Lines25 ? 25 : c.Lines30 ? 30 : c.Lines34 ? 34 : c.Lines43 ? 43 : c.Lines50 ? 50
           : c.Lines60 ? 60 : 0;
  // With no line-count flag set, the screen as it is now.
  if (rows == 0) rows = pc::ScreenRows();
  // Two bytes a cell, character and attribute: 25 rows give 25 * 80 * 2 = 4,000.
  return rows * pc::kScreenColumns * 2;
}

void ScreenSave(SavedScreen*& buffer) {
  buffer = new (pc::HeapAlloc(sizeof(SavedScreen))) SavedScreen();
  std::memcpy(buffer->Cells, pc::VideoMemory(), CopyBytes());
  buffer->CursorX = uint8_t(pc::WhereX());
  buffer->CursorY = uint8_t(pc::WhereY());
}

void ScreenRestore(SavedScreen*& buffer) {
  if (!buffer) return;
  std::memcpy(pc::VideoMemory(), buffer->Cells, CopyBytes());
  pc::GotoXY(buffer->CursorX, buffer->CursorY);
  pc::HeapFree(buffer, sizeof(SavedScreen));
  buffer = nullptr;
}

void SetScreenMode() {
  int mode = NodeConfig.Monochrome ? pc::kModeBW80 : pc::kModeCO80;
  const uint8_t flags[6] = {NodeConfig.Lines25, NodeConfig.Lines30, NodeConfig.Lines34,
                            NodeConfig.Lines43, NodeConfig.Lines50, NodeConfig.Lines60};
  for (int i = 0; i < 6; ++i) {
    if (!flags[i]) continue;
    pc::TextMode(i == 4 ? mode + pc::kFont8x8 : mode);
  }
}

void ResetScreen() {
  if (DropInfo.StatusLineOn) {
    SetScreenMode();
    // Set before the draw, which reads the cursor relative to the current window and puts it back
    // relative to rows 3 down.
    SetOutputWindow();
    DrawStatusLine();
  } else {
    SetOutputWindow();
    SetScreenMode();
  }
}

void ToggleScreenRows() {
  SessionState& s = S();
  // Drawn before the save so that the saved picture holds current status rows; the restore copies
  // them over those drawn after the mode change.
  DrawStatusLine();
  int y = pc::WhereY();
  int x = pc::WhereX();
  // Saved under the old flags, restored under the new: from 50 to 25 rows 8,000 bytes are saved
  // and the first 4,000 come back.
  ScreenSave(ScreenSaveBuffer);
  const bool to50 = NodeConfig.Lines25;
  NodeConfig.Lines25 = !to50;
  NodeConfig.Lines50 = to50;
  s.ScreenRows = to50 ? 50 : 25;
  SetScreenMode();
  SetOutputWindow();
  DrawStatusLine();
  ScreenRestore(ScreenSaveBuffer);
  if (to50) {
    pc::GotoXY(x, y);
  } else {
    // Rows beyond the new window come back 25 rows higher.
    int lastRow = DropInfo.StatusLineOn ? 23 : 25;
    // With the status line the window has 23 rows, so row 23 stays and row 30 becomes 5.
    pc::GotoXY(x, y <= lastRow ? y : y - 25);
  }
  ShowCursor();
}

}  // namespace molvan
