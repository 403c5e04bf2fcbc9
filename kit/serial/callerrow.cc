#include "kit/serial/callerrow.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
bool gTracked = false;

// A final byte whose sequence moves the cursor along the row or clears.
inline bool MovesOrClears(char f) { return f == 'C' || f == 'D' || f == 'G' || f == 'H' || f == 'f' || f == 'J'; }

// A digit or ";" of a control sequence's parameters.
void Parameter(Row& r, char c) {
  if (c == ';') {
    r.count = std::max(r.count, 1) + 1;
    return;
  }
  if (c < '0' || c > '9') return;
  if (r.count == 0) r.count = 1;
  if (r.count <= 2) r.params[r.count - 1] = std::min(r.params[r.count - 1] * 10 + (c - '0'), 9999);
}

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

// Bytes that take a column: every one from the blank on but DEL.
inline bool Printable(uint8_t u) { return u >= 32 && u != 127; }

// Eight bytes at once: true when none of them is a control character
// (below 32, or DEL).
inline bool AllPrintable(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // A byte below 32: (b - 32) borrows into its high bit while b itself has
  // none; DEL: b ^ 0x7F is 0. High bytes (128 on) are glyphs.
  const uint64_t below = (w - 32 * kOnes) & ~w & kHigh;
  const uint64_t x = w ^ (0x7F * kOnes);
  const uint64_t del = (x - kOnes) & ~x & kHigh;
  return (below | del) == 0;
}

void NoteCallerOutput(std::string_view bytes) {
  Row& r = gRow;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (r.scan == Row::Scan::Text) {
      // A run of glyphs moves the cursor by its length.
      const char* q = p;
      while (end - q >= 8 && AllPrintable(q)) q += 8;
      while (q < end && Printable(uint8_t(*q))) ++q;
      if (q != p) {
        r.column += int(std::min<ptrdiff_t>(q - p, 1 << 20));
        r.written = std::max(r.written, r.column);
        p = q;
        continue;
      }
      switch (*p++) {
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
        case 0x1B:
          // A whole control sequence at once: its final byte, and its
          // numbers only where it moves the cursor or clears.
          if (p < end && *p == '[') {
            const char* q = p + 1;
            while (q < end && uint8_t(*q) >= 0x30 && uint8_t(*q) <= 0x3F) ++q;
            if (q < end && uint8_t(*q) >= 0x40 && uint8_t(*q) <= 0x7E) {
              if (MovesOrClears(*q)) {
                r.params[0] = r.params[1] = 0;
                r.count = 0;
                for (const char* c = p + 1; c < q; ++c) Parameter(r, *c);
                EndSequence(r, *q);
              }
              p = q + 1;
              break;
            }
          }
          r.scan = Row::Scan::Esc;
          break;
        default: break;
      }
      continue;
    }
    const char c = *p++;
    const auto u = uint8_t(c);
    if (r.scan == Row::Scan::Esc) {
      r.scan = c == '[' ? Row::Scan::Csi : Row::Scan::Text;
      r.params[0] = r.params[1] = 0;
      r.count = 0;
      continue;
    }
    if ((c >= '0' && c <= '9') || c == ';') {
      Parameter(r, c);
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

void ResetCallerRow() {
  gRow = Row{};
  gTracked = false;
}

void TrackCallerRow(bool on) {
  if (on && !gTracked) gRow = Row{};
  gTracked = on;
}

bool CallerRowTracked() { return gTracked; }

}  // namespace molvan
