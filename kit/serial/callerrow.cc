#include "kit/serial/callerrow.h"

#include <algorithm>

namespace molvan {

namespace {

struct Row {
  enum class Scan { Text, Esc, Csi } scan = Scan::Text;
  int column = 0;     // the cursor's column, from 0
  int written = 0;    // the columns written on the row so far
  int ended = 0;      // `written` of the row the last line feed ended
  int params[2] = {0, 0};
  int count = 0;      // parameters begun
};

Row gRow;

// A control sequence's final byte.
void EndSequence(Row& r, char final) {
  const int n = r.count > 0 && r.params[0] > 0 ? r.params[0] : 1;
  switch (final) {
    case 'C': r.column += n; break;
    case 'D': r.column = std::max(0, r.column - n); break;
    case 'G': r.column = n - 1; break;
    case 'H':
    case 'f': r.column = (r.count > 1 && r.params[1] > 0 ? r.params[1] : 1) - 1; break;
    case 'J':
      if (r.count > 0 && r.params[0] == 2) r.written = 0;
      break;
    default: break;
  }
}

}  // namespace

void NoteCallerOutput(std::string_view bytes) {
  Row& r = gRow;
  for (const char c : bytes) {
    const auto u = uint8_t(c);
    if (r.scan == Row::Scan::Text) {
      if (u >= 32 && u != 127) {
        r.written = std::max(r.written, ++r.column);
        continue;
      }
      switch (u) {
        case '\r': r.column = 0; break;
        case '\n':
          r.ended = r.written;
          r.written = 0;
          break;
        case '\b': r.column = std::max(0, r.column - 1); break;
        case '\t': r.column = (r.column / 8 + 1) * 8; break;
        case '\f':
          r.column = 0;
          r.written = 0;
          break;
        case 0x1B: r.scan = Row::Scan::Esc; break;
        default: break;
      }
      continue;
    }
    if (r.scan == Row::Scan::Esc) {
      r.scan = c == '[' ? Row::Scan::Csi : Row::Scan::Text;
      r.params[0] = r.params[1] = 0;
      r.count = 0;
      continue;
    }
    if (c >= '0' && c <= '9') {
      if (r.count == 0) r.count = 1;
      if (r.count <= 2) r.params[r.count - 1] = std::min(r.params[r.count - 1] * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      r.count = std::max(r.count, 1) + 1;
    } else if (u >= 0x40 && u <= 0x7E) {
      EndSequence(r, c);
      r.scan = Row::Scan::Text;
    } else if (u == 0x1B) {
      r.scan = Row::Scan::Esc;
    } else if (u < 0x20 || u >= 0x80) {
      r.scan = Row::Scan::Text;
    }
  }
}

int CallerRowColumns() { return gRow.ended; }

void ResetCallerRow() { gRow = Row{}; }

}  // namespace molvan
