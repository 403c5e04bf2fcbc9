// Reading the console frames back into a PC screen.
#include "tools/wall/screen.h"

#include <array>
#include <cstring>
#include <unordered_map>

#include "pc/video/cp437.h"

namespace wall {

namespace {

// ANSI colour order (red = 1, blue = 4) to PC order (blue = 1, red = 4).
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The status pages' password fields on row 2: the label, where the field
// starts and how wide it is (a page may hold two).
struct Secret {
  std::string_view label;
  int labelAt, fieldAt, width;
};
constexpr Secret kSecrets[] = {
    {" Password:", 0, 10, 30},
    {" System password:", 0, 17, 15},
    {" Newuser password:", 0, 18, 15},
    {" VIP password:", 33, 47, 15},
};
constexpr int kMaskShown = 8;  // stars shown for any password, whatever its length

const std::unordered_map<uint32_t, uint8_t>& Reverse() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<uint32_t, uint8_t>;
    for (int b = 255; b >= 1; --b) {
      const std::string_view g = pc::Cp437Glyph(uint8_t(b));
      uint32_t cp = 0;
      const auto c0 = uint8_t(g[0]);
      if (c0 < 0x80) cp = c0;
      else if (g.size() == 2) cp = (c0 & 0x1Fu) << 6 | (uint8_t(g[1]) & 0x3Fu);
      else if (g.size() == 3) cp = (c0 & 0x0Fu) << 12 | (uint8_t(g[1]) & 0x3Fu) << 6 | (uint8_t(g[2]) & 0x3Fu);
      (*m)[cp] = uint8_t(b);
    }
    (*m)[' '] = ' ';
    return m;
  }();
  return *map;
}

}  // namespace

int PcByteFor(uint32_t cp) {
  const auto& m = Reverse();
  const auto it = m.find(cp);
  return it == m.end() ? -1 : it->second;
}

NodeScreen::NodeScreen() {
  for (auto& row : cells_)
    for (auto& cell : row) cell[0] = ' ', cell[1] = 0x07;
  std::memset(rowVersion_, 0, sizeof rowVersion_);
}

void NodeScreen::Reset(uint64_t version) {
  *this = NodeScreen();
  now_ = version;
  for (int r = 0; r < kMaxRows; ++r) Touch(r);
}

void NodeScreen::Touch(int row) {
  rowVersion_[row] = now_;
  version_ = now_;
}

void NodeScreen::Clear() {
  for (int r = 0; r < kMaxRows; ++r) {
    bool changed = false;
    for (auto& cell : cells_[r]) {
      if (cell[0] != ' ' || cell[1] != pen_) changed = true;
      cell[0] = ' ';
      cell[1] = pen_;
    }
    if (changed) Touch(r);
  }
  if (rows_ != 25) {
    rows_ = 25;
    version_ = now_;
  }
}

void NodeScreen::Put(uint8_t ch) {
  if (row_ < 0 || row_ >= kMaxRows || col_ < 0 || col_ >= kColumns) return;
  uint8_t* cell = cells_[row_][col_];
  if (cell[0] != ch || cell[1] != pen_) {
    cell[0] = ch;
    cell[1] = pen_;
    Touch(row_);
  }
  if (row_ >= 25 && rows_ != kMaxRows) {
    rows_ = kMaxRows;
    version_ = now_;
  }
  if (col_ + 1 < kColumns) ++col_;  // autowrap is off: the last column keeps the cursor
}

void NodeScreen::Sgr() {
  int fg = pen_ & 0x0F, bg = (pen_ >> 4) & 0x07;
  bool bit7 = pen_ & 0x80;
  size_t at = 0;
  bool any = false;
  while (at <= params_.size()) {
    size_t end = params_.find(';', at);
    if (end == std::string::npos) end = params_.size();
    int n = 0;
    for (size_t i = at; i < end; ++i)
      if (params_[i] >= '0' && params_[i] <= '9' && n < 1000) n = n * 10 + (params_[i] - '0');
    any = true;
    if (n == 0) fg = 7, bg = 0, bit7 = false;
    else if (n == 5) bit7 = true, blinking_ = true;
    else if (n >= 30 && n <= 37) fg = kPcColour[n - 30];
    else if (n >= 90 && n <= 97) fg = 8 + kPcColour[n - 90];
    else if (n >= 40 && n <= 47) bg = kPcColour[n - 40];
    else if (n >= 100 && n <= 107) bg = kPcColour[n - 100], bit7 = true, blinking_ = false;
    at = end + 1;
  }
  if (any) pen_ = uint8_t(fg | bg << 4 | (bit7 ? 0x80 : 0));
}

void NodeScreen::Csi(char final) {
  const bool priv = !params_.empty() && params_[0] == '?';
  if (priv) {
    if (params_ == "?25") cursorOn_ = final == 'h';
    return;  // ?7: autowrap, which the node keeps off
  }
  switch (final) {
    case 'H': {
      int r = 0, c = 0;
      const size_t semi = params_.find(';');
      auto num = [](std::string_view s) {
        int n = 0;
        for (char ch : s)
          if (ch >= '0' && ch <= '9' && n < 1000) n = n * 10 + (ch - '0');
        return n;
      };
      r = num(std::string_view(params_).substr(0, semi));
      if (semi != std::string::npos) c = num(std::string_view(params_).substr(semi + 1));
      row_ = (r > 0 ? r : 1) - 1;
      col_ = (c > 0 ? c : 1) - 1;
      break;
    }
    case 'J':
      if (params_ == "2") Clear();
      break;
    case 'm':
      Sgr();
      break;
    default:
      break;  // nothing else is drawn by the node
  }
}

void NodeScreen::Feed(std::string_view bytes, uint64_t version) {
  now_ = version;
  const int oldRow = curRow_, oldCol = curCol_;
  const bool oldOn = cursorOn_, oldBlink = blinking_;
  for (const char c : bytes) {
    const auto b = uint8_t(c);
    switch (state_) {
      case State::kText:
        if (b == 0x1B) {
          state_ = State::kEsc;
        } else if (b == '\r') {
          col_ = 0;
        } else if (b == '\n') {
          if (row_ + 1 < kMaxRows) ++row_;
        } else if (b < 0x20 || b == 0x7F) {
          // the bell, and nothing else the node sends
        } else if (b < 0x80) {
          Put(b);
        } else if ((b & 0xE0) == 0xC0) {
          codePoint_ = b & 0x1Fu, utf8Left_ = 1, state_ = State::kUtf8;
        } else if ((b & 0xF0) == 0xE0) {
          codePoint_ = b & 0x0Fu, utf8Left_ = 2, state_ = State::kUtf8;
        } else if ((b & 0xF8) == 0xF0) {
          codePoint_ = b & 0x07u, utf8Left_ = 3, state_ = State::kUtf8;
        }
        break;
      case State::kUtf8:
        if ((b & 0xC0) != 0x80) {  // broken glyph: shown as a blank, the byte read afresh
          state_ = State::kText;
          Put(' ');
          Feed(std::string_view(&c, 1), version);
          break;
        }
        codePoint_ = codePoint_ << 6 | (b & 0x3Fu);
        if (--utf8Left_ == 0) {
          state_ = State::kText;
          const int pc = PcByteFor(codePoint_);
          Put(pc < 0 ? uint8_t('?') : uint8_t(pc));
        }
        break;
      case State::kEsc:
        if (b == '[') {
          params_.clear();
          state_ = State::kCsi;
        } else {
          state_ = State::kText;
        }
        break;
      case State::kCsi:
        if (b == 0x1B) {  // a new sequence ends the unfinished one
          state_ = State::kEsc;
        } else if (b >= 0x40 && b <= 0x7E) {
          Csi(char(b));
          state_ = State::kText;
        } else if (params_.size() < 32) {
          params_ += char(b);
        } else {
          state_ = State::kText;  // no sequence of the node's is this long
        }
        break;
    }
  }
  curRow_ = row_;
  curCol_ = col_;
  if (curRow_ != oldRow || curCol_ != oldCol || cursorOn_ != oldOn || blinking_ != oldBlink) version_ = version;
}

void NodeScreen::ShownRow(int row, uint8_t out[kColumns * 2]) const {
  std::memcpy(out, cells_[row], kColumns * 2);
  if (row != 1) return;
  for (const Secret& s : kSecrets) {
    bool match = true;
    for (size_t i = 0; i < s.label.size() && match; ++i)
      match = cells_[row][s.labelAt + int(i)][0] == uint8_t(s.label[i]);
    if (!match) continue;
    for (int i = 0; i < s.width; ++i) out[(s.fieldAt + i) * 2] = i < kMaskShown ? '*' : ' ';
  }
}

std::string NodeScreen::RowText(int row) const {
  std::string s;
  for (int c = 0; c < kColumns; ++c) s += char(cells_[row][c][0]);
  return s;
}

}  // namespace wall
