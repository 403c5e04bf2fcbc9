// The wall's picture of one node's screen, read back from the frames that
// the node's console socket sends (pc/front/render.h draws them: cursor
// moves, SGR colours, erase, UTF-8 glyphs). The picture is kept as the PC
// holds it, a code page 437 byte and an attribute per cell, so the page
// can draw the PC glyphs and colours exactly. Each row carries the version
// at which it last changed, so every watcher can be sent what changed
// since it last looked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wall {

constexpr int kColumns = 80;
constexpr int kMaxRows = 50;

class NodeScreen {
 public:
  NodeScreen();

  // A blank screen of 25 rows, every row stamped with `version` (a new
  // session of the node: whoever watched the old one redraws it all).
  void Reset(uint64_t version);

  // Takes one frame's bytes; a sequence split between frames is kept.
  // `version` is the number the rows changed now are stamped with.
  void Feed(std::string_view bytes, uint64_t version);

  // The cell at (row, col), from 0: character in the low byte, attribute
  // in the high byte. Bit 7 of the attribute is blink or a bright
  // background, as `Blinking` tells.
  uint8_t Char(int row, int col) const { return cells_[row][col][0]; }
  uint8_t Attr(int row, int col) const { return cells_[row][col][1]; }
  uint64_t RowVersion(int row) const { return rowVersion_[row]; }
  // The version at which anything (a row, the cursor, the row count, the
  // blink mode) last changed.
  uint64_t Version() const { return version_; }

  int Rows() const { return rows_; }  // 25, or 50 once a row past 25 is drawn
  int CursorRow() const { return curRow_; }
  int CursorCol() const { return curCol_; }
  bool CursorVisible() const { return cursorOn_; }
  bool Blinking() const { return blinking_; }

  // Row r (from 0) as the wall shows it: the password fields of the
  // status pages masked. 2 bytes a cell, kColumns cells.
  void ShownRow(int row, uint8_t out[kColumns * 2]) const;

  // The text of row r's cells (code page 437), for names and tests.
  std::string RowText(int row) const;

 private:
  void Put(uint8_t ch);
  void Csi(char final);
  void Sgr();
  void Clear();
  void Touch(int row);

  uint8_t cells_[kMaxRows][kColumns][2];
  uint64_t rowVersion_[kMaxRows];
  uint64_t version_ = 0, now_ = 0;
  int rows_ = 25;
  int row_ = 0, col_ = 0;  // where the next glyph goes
  int curRow_ = 0, curCol_ = 0;
  bool cursorOn_ = true, blinking_ = true;
  uint8_t pen_ = 0x07;
  // The parser: plain text, after ESC, inside CSI, inside a UTF-8 glyph.
  enum class State { kText, kEsc, kCsi, kUtf8 } state_ = State::kText;
  std::string params_;
  uint32_t codePoint_ = 0;
  int utf8Left_ = 0;
};

// The code page 437 byte that shows code point cp on the PC screen: every
// glyph of the table, the blank for the space; -1 for none.
int PcByteFor(uint32_t cp);

}  // namespace wall
