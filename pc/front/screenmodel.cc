/*
 * Encodes the difference between the live screen and a ScreenModel as a payload, and applies such
 * a payload to a model. The server applies each payload it makes to its own record of the client's
 * screen, so the next difference starts from what was queued for that client. Payloads must
 * therefore be applied in the order they were made, none left out. ViewOf then hands a model to
 * the renderer.
 */
#include "pc/front/screenmodel.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

constexpr int kRowBytes = kScreenColumns * 2;

void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

}  // namespace

void AppendScreenPayload(std::string& out, const ScreenView& now, uint32_t bells, const ScreenModel& shown) {
  const int rows = std::clamp(now.rows, 1, kMaxScreenRows);
  const bool whole = shown.rows != rows;
  // Clamped to fit one byte each. The comparison below uses the clamped values because those are
  // what the model holds after applying a payload.
  const int col = std::clamp(now.cursorCol, 1, 255), row = std::clamp(now.cursorRow, 1, 255);
  const bool sameHeader = !whole && shown.cursorCol == col && shown.cursorRow == row &&
                          shown.cursorVisible == now.cursorVisible && shown.blinking == now.blinking &&
                          shown.refreshOn == now.refreshOn && shown.bells == bells;
  // The header goes out before it is known whether any cell differs; this mark lets the end take
  // it back without touching what out already held.
  const size_t start = out.size();
  out += char(rows);
  out += char(col);
  out += char(row);
  out += char((now.cursorVisible ? 1 : 0) | (now.blinking ? 2 : 0) | (now.refreshOn ? 4 : 0));
  PutLe32(out, bells);
  bool changed = false;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* fresh = now.cells + r * kRowBytes;
    const uint8_t* old = shown.cells + r * kRowBytes;
    int c = 0;
    while (c < kScreenColumns) {
      if (!whole && std::memcmp(fresh + 2 * c, old + 2 * c, 2) == 0) {
        ++c;
        continue;
      }
      // A whole picture sends each row as one run and never compares it with the old cells.
      int end = whole ? kScreenColumns : c + 1;
      // A run goes on over short equal stretches: a run header costs three bytes.
      while (end < kScreenColumns) {
        int same = 0;
        while (end + same < kScreenColumns && std::memcmp(fresh + 2 * (end + same), old + 2 * (end + same), 2) == 0)
          ++same;
        // If cells 10 and 13 differ and 11 and 12 do not, same is 2 and one run covers 10 to 13.
        // Three equal cells end the run, and so does an equal stretch up to the row's end, which
        // is not sent.
        if (end + same >= kScreenColumns || same > 2) break;
        end += same + 1;
      }
      out += char(r);
      out += char(c);
      out += char(end - c);
      out.append(reinterpret_cast<const char*>(fresh + 2 * c), size_t(2 * (end - c)));
      changed = true;
      c = end;
    }
  }
  if (!changed && sameHeader) out.resize(start);
}

bool ApplyScreenPayload(std::string_view p, ScreenModel& model) {
  if (p.size() < kScreenHeader) return false;
  const int rows = uint8_t(p[0]);
  if (rows < 1 || rows > kMaxScreenRows) return false;
  // Checked whole before anything is applied.
  const bool whole = model.rows != rows;
  int covered = 0;
  for (size_t at = kScreenHeader; at < p.size();) {
    if (p.size() - at < 3) return false;
    const int r = uint8_t(p[at]), c = uint8_t(p[at + 1]), n = uint8_t(p[at + 2]);
    if (r >= rows || n < 1 || c + n > kScreenColumns) return false;
    // The check for three header bytes above keeps this unsigned subtraction from wrapping.
    if (p.size() - at - 3 < size_t(2 * n)) return false;
    covered += n;
    at += 3 + size_t(2 * n);
  }
  if (whole && covered < rows * kScreenColumns) return false;
  // The first pass has checked every run, so this one copies without tests, and a refused payload
  // never leaves the model half changed.
  for (size_t at = kScreenHeader; at < p.size();) {
    const int r = uint8_t(p[at]), c = uint8_t(p[at + 1]), n = uint8_t(p[at + 2]);
    std::memcpy(model.cells + r * kRowBytes + 2 * c, p.data() + at + 3, size_t(2 * n));
    at += 3 + size_t(2 * n);
  }
  model.rows = rows;
  // The position is taken as sent; RenderFrame hides a cursor outside the picture, such as column
  // 0.
  model.cursorCol = uint8_t(p[1]);
  model.cursorRow = uint8_t(p[2]);
  const uint8_t flags = uint8_t(p[3]);
  model.cursorVisible = flags & 1;
  model.blinking = flags & 2;
  model.refreshOn = flags & 4;
  model.bells = 0;
  for (int i = 0; i < 4; ++i) model.bells |= uint32_t(uint8_t(p[4 + size_t(i)])) << (8 * i);
  return true;
}

// The view borrows the model's cells, so the model must outlive it. A model that has received
// nothing is shown as one row of zero cells.
ScreenView ViewOf(const ScreenModel& m) {
  ScreenView v;
  v.cells = m.cells;
  v.rows = std::max(m.rows, 1);
  v.cursorCol = m.cursorCol;
  v.cursorRow = m.cursorRow;
  v.cursorVisible = m.cursorVisible;
  v.blinking = m.blinking;
  v.refreshOn = m.refreshOn;
  return v;
}

}  // namespace pc
