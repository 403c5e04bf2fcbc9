// A node's screen as the wall keeps it.
#include "tools/wall/screen.h"

#include <cstring>
#include <memory>

namespace wall {

namespace {

constexpr int kRowBytes = kColumns * 2;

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

}  // namespace

NodeScreen::NodeScreen() {
  for (int i = 0; i < kColumns * kMaxRows; ++i) model_.cells[2 * i] = ' ', model_.cells[2 * i + 1] = 0x07;
  std::memset(rowVersion_, 0, sizeof rowVersion_);
}

void NodeScreen::Reset(uint64_t version) {
  *this = NodeScreen();
  for (uint64_t& v : rowVersion_) v = version;
  version_ = version;
}

bool NodeScreen::Apply(std::string_view payload, uint64_t version) {
  // The model is 8 kB: the copy to compare with is the heap's, once.
  static auto* before = new pc::ScreenModel;
  *before = model_;
  if (!pc::ApplyScreenPayload(payload, model_)) return false;
  const bool all = before->rows != model_.rows || before->refreshOn != model_.refreshOn ||
                   before->blinking != model_.blinking;
  bool changed = all;
  for (int r = 0; r < kMaxRows; ++r) {
    if (all || std::memcmp(before->cells + r * kRowBytes, model_.cells + r * kRowBytes, kRowBytes) != 0) {
      rowVersion_[r] = version;
      changed = true;
    }
  }
  if (changed || before->cursorCol != model_.cursorCol || before->cursorRow != model_.cursorRow ||
      before->cursorVisible != model_.cursorVisible)
    version_ = version;
  return true;
}

void NodeScreen::ShownRow(int row, uint8_t out[kColumns * 2]) const {
  if (!model_.refreshOn) {
    for (int c = 0; c < kColumns; ++c) out[2 * c] = ' ', out[2 * c + 1] = 0x07;
    return;
  }
  std::memcpy(out, model_.cells + row * kRowBytes, kRowBytes);
  if (row != 1) return;
  for (const Secret& s : kSecrets) {
    bool match = true;
    for (size_t i = 0; i < s.label.size() && match; ++i) match = Char(row, s.labelAt + int(i)) == uint8_t(s.label[i]);
    if (!match) continue;
    for (int i = 0; i < s.width; ++i) out[(s.fieldAt + i) * 2] = i < kMaskShown ? '*' : ' ';
  }
}

std::string NodeScreen::RowText(int row) const {
  std::string s;
  for (int c = 0; c < kColumns; ++c) s += char(Char(row, c));
  return s;
}

}  // namespace wall
