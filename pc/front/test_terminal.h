// For the tests of pc/front: a real terminal emulator (libvterm) that the
// bytes a front end writes are fed into, and what it then shows.
#pragma once

#include <vterm.h>

#include <string>

namespace pc::testing {

class TestTerminal {
 public:
  TestTerminal(int rows, int cols) : cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    state_ = vterm_obtain_state(vt_);
    vterm_state_set_bold_highbright(state_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_ = {};
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<TestTerminal*>(user)->cursorVisible_ = val->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~TestTerminal() { vterm_free(vt_); }
  TestTerminal(const TestTerminal&) = delete;
  TestTerminal& operator=(const TestTerminal&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermScreenCell Cell(int row, int col) const {  // from 1
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    return cell;
  }
  // The code point shown at row, col (from 1); 0 for an empty cell.
  uint32_t Char(int row, int col) const { return Cell(row, col).chars[0]; }
  // A row's text, empty cells as blanks, as UTF-8.
  std::string Text(int row) const {
    std::string s;
    for (int c = 1; c <= cols_; ++c) {
      uint32_t cp = Char(row, c);
      if (cp == 0) cp = ' ';
      if (cp < 0x80) {
        s += char(cp);
      } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
      } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
      }
    }
    return s;
  }
  // Colour index of the foreground or background; -1 when not indexed
  // (the terminal's default colour).
  static int Index(const VTermColor& c) { return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1; }
  int Fore(int row, int col) const { return Index(Cell(row, col).fg); }
  int Back(int row, int col) const { return Index(Cell(row, col).bg); }
  bool Blinks(int row, int col) const { return Cell(row, col).attrs.blink; }

  // The cursor, from 1.
  int CursorRow() const {
    VTermPos p;
    vterm_state_get_cursorpos(state_, &p);
    return p.row + 1;
  }
  int CursorCol() const {
    VTermPos p;
    vterm_state_get_cursorpos(state_, &p);
    return p.col + 1;
  }
  bool CursorVisible() const { return cursorVisible_; }

 private:
  int cols_;
  VTerm* vt_;
  VTermState* state_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_;
  bool cursorVisible_ = true;
};

}  // namespace pc::testing
