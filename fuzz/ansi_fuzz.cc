// The local ANSI interpreter fed in arbitrary pieces, with windows, screen
// modes and PageLength varied.
//
// Input: the screen's rows (25, 43 or 50), a flags byte (StatusLineOn,
// Lines25, Lines50, Monochrome, plain text), ScreenRows, PageLength, the output window
// (four bytes), then pieces: a mode byte and a length byte, then the
// piece's bytes. Mode 0 feeds the piece with AnsiFeedText, 1 character by
// character with AnsiFeed, 2 through AnsiPutText, 3 through LocalWrite, 4
// as a text of colour codes alone (each "@" of the piece begins "@X" and
// the two bytes after it, byte 1 is left out; flags bit 16 selects plain
// text rather than ANSI): drawn as it is expanded in the first run (one
// after another such pieces as a display file's stretch, DrawColourCoded
// of them together), through ExpandMacros's parts fed character by
// character in the second.
//
// Checked after every piece: the window lies on the screen and the cursor
// in the window (every write lands at the cursor, so nothing is written
// outside the screen). And the whole input is run twice, once with the
// pieces as given and once with every AnsiFeedText piece fed character by
// character: both must leave the same screen, cursor, window, attribute
// and interpreter state (colour codes drawn as expanded included), since
// a sequence may arrive in any pieces. The
// interpreter is one state machine either way; what this holds it to is
// that a piece's end anywhere (inside a run of glyphs drawn together, a
// sequence shown as text or acted on) changes nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "kit/console/localwrite.h"
#include "kit/core/session.h"
#include "kit/output/ansi.h"
#include "kit/output/ansichar.h"
#include "kit/output/expand.h"
#include "pc/video/console.h"

using namespace molvan;

namespace {

using fuzz::Check;

struct Outcome {
  std::vector<uint8_t> video;
  int col, row, x1, y1, x2, y2, rows, mode;
  uint8_t attr;
  std::string pending;
  int16_t fore, back, savedRow, savedCol, param;
  bool bold, blink, reverse, changed;
  bool operator==(const Outcome&) const = default;
};

void CheckCursor() {
  int x1, y1, x2, y2, col, row;
  pc::WindowRect(x1, y1, x2, y2);
  pc::ScreenCursor(col, row);
  Check(x1 >= 1 && y1 >= 1 && x1 <= x2 && y1 <= y2 && x2 <= pc::kScreenColumns && y2 <= pc::ScreenRows(),
        "the window lies on the screen");
  Check(col >= x1 && col <= x2 && row >= y1 && row <= y2, "the cursor stays in the window");
}

// The piece as a text of colour codes alone: every "@" begins a code of
// the two bytes after it (one the text cannot hold whole is left out), no
// byte 1.
Text ColourCodedText(std::string_view piece) {
  std::string s;
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == 1) continue;
    if (piece[i] != '@') {
      if (s.size() < 255) s += piece[i];
      continue;
    }
    if (i + 2 < piece.size() && s.size() + 4 <= 255) s += std::string("@X") + piece[i + 1] + piece[i + 2];
    i += 2;
  }
  return Text(s);
}

Outcome Run(const uint8_t* data, size_t size, bool splitAll) {
  fuzz::Input in(data, size);
  static const int kRows[3] = {25, 43, 50};
  const int rows = kRows[in.Byte() % 3];
  const uint8_t flags = in.Byte();
  fuzz::ResetKitForRun(rows);
  DropInfo.StatusLineOn = flags & 1;
  NodeConfig.Lines25 = (flags & 2) ? 1 : 0;
  NodeConfig.Lines50 = (flags & 4) ? 1 : 0;
  NodeConfig.Monochrome = (flags & 8) ? 1 : 0;
  DropInfo.Graphics = (flags & 16) ? "ASC" : "ANS";
  Root->Session->ScreenRows = in.Byte();
  DropInfo.PageLength = in.Byte();
  const int x1 = in.Byte(), y1 = in.Byte(), x2 = in.Byte(), y2 = in.Byte();
  pc::Window(x1, y1, x2, y2);
  AnsiReset();
  CheckCursor();

  // Pieces of colour codes alone waiting to be drawn together.
  std::string stretch;
  auto drawStretch = [&] {
    DrawColourCoded(stretch);
    stretch.clear();
  };
  while (in.Left() > 0) {
    const uint8_t mode = in.Byte() % 5;
    std::string_view piece = in.Piece();
    const Text text = mode == 4 ? ColourCodedText(piece) : Text();
    if (mode == 4 && !splitAll && ColourCodesAlone(text.view(), 0)) {
      stretch += text.view();
      continue;
    }
    drawStretch();
    switch (mode) {
      case 0:
        if (!splitAll) {
          AnsiFeedText(piece);
          break;
        }
        [[fallthrough]];
      case 1:
        for (char c : piece) {
          AnsiFeed(c);
          CheckCursor();
        }
        break;
      case 2:
        AnsiPutText(piece);
        break;
      case 3:
        LocalWrite(Text(piece));
        break;
      case 4: {
        Text p1, p2, p3;
        ExpandMacros(text, p1, p2, p3, true);
        for (const Text* part : {&p1, &p2, &p3})
          for (char c : part->view()) AnsiFeed(c);
        break;
      }
    }
    CheckCursor();
  }
  drawStretch();
  CheckCursor();

  Outcome o;
  o.video.assign(pc::VideoMemory(), pc::VideoMemory() + pc::kVideoMemoryBytes);
  pc::ScreenCursor(o.col, o.row);
  pc::WindowRect(o.x1, o.y1, o.x2, o.y2);
  o.rows = pc::ScreenRows();
  o.mode = pc::CurrentMode();
  o.attr = pc::TextAttr();
  o.pending = Ansi.AnsiPending.str();
  o.fore = Ansi.AnsiFore;
  o.back = Ansi.AnsiBack;
  o.savedRow = Ansi.AnsiSavedRow;
  o.savedCol = Ansi.AnsiSavedCol;
  o.bold = Ansi.AnsiBold;
  o.blink = Ansi.AnsiBlink;
  o.reverse = Ansi.AnsiReverse;
  o.changed = Ansi.AnsiChanged;
  o.param = Ansi.AnsiParam;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Outcome whole = Run(data, size, false);
  const Outcome split = Run(data, size, true);
  Check(whole == split, "AnsiFeedText draws what AnsiFeed draws character by character");
  return 0;
}
