// The wall's picture of one node's screen: the attached console's screen
// model (pc/front/screenmodel.h), which the node's screen records bring up
// to date, with the version at which each row last changed, so that every
// watcher can be sent what changed since it last looked. The cells are as
// the PC holds them, a code page 437 byte and an attribute each, so the
// page can draw the PC's glyphs and colours exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/front/screenmodel.h"

namespace wall {

constexpr int kColumns = pc::kScreenColumns;
constexpr int kMaxRows = pc::kMaxScreenRows;

class NodeScreen {
 public:
  NodeScreen();

  // A blank screen of 25 rows, every row stamped with `version` (a new
  // session of the node: whoever watched the old one redraws it all).
  void Reset(uint64_t version);

  // Applies one screen record's payload; the rows it changes and the
  // screen carry `version`. False, with nothing changed, when the payload
  // is not a screen.
  bool Apply(std::string_view payload, uint64_t version);

  // The cell at (row, col), from 0. Bit 7 of the attribute is blink or a
  // bright background, as `Blinking` tells.
  uint8_t Char(int row, int col) const { return model_.cells[(row * kColumns + col) * 2]; }
  uint8_t Attr(int row, int col) const { return model_.cells[(row * kColumns + col) * 2 + 1]; }
  uint64_t RowVersion(int row) const { return rowVersion_[row]; }
  // The version at which anything (a row, the cursor, the row count, a
  // mode) last changed.
  uint64_t Version() const { return version_; }

  int Rows() const { return model_.rows > 0 ? model_.rows : 25; }
  int CursorRow() const { return model_.cursorRow - 1; }  // from 0
  int CursorCol() const { return model_.cursorCol - 1; }
  bool CursorVisible() const { return model_.cursorVisible && model_.refreshOn; }
  bool Blinking() const { return model_.blinking; }

  // Row r (from 0) as the wall shows it: blank while the node's screen
  // refresh is off, the password fields of the status pages masked. 2
  // bytes a cell, kColumns cells.
  void ShownRow(int row, uint8_t out[kColumns * 2]) const;

  // The text of row r's cells (code page 437), for names and tests.
  std::string RowText(int row) const;

 private:
  pc::ScreenModel model_;
  uint64_t rowVersion_[kMaxRows];
  uint64_t version_ = 0;
};

}  // namespace wall
