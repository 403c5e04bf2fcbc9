// The interpreter's state machine and the acting on a complete sequence.
#include "kit/output/ansi.h"

#include <algorithm>
#include <string_view>

#include "kit/console/screen.h"
#include "kit/core/session.h"
#include "pc/video/console.h"

AnsiState Ansi;

namespace {

constexpr char kEsc = '\x1b';

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that may stand in a sequence after ESC "[": parameters and
// the final letters the interpreter knows.
struct SequenceTable {
  bool allowed[256] = {};
  constexpr SequenceTable() {
    for (char c : std::string_view("0123456789;ABCDHJKfmsu")) allowed[uint8_t(c)] = true;
  }
};
constexpr SequenceTable kSequence;

inline bool IsSequenceChar(char c) { return kSequence.allowed[uint8_t(c)]; }

// Where an acted-on sequence takes its parameters from: the pending text
// through AnsiNextParam, character by character as it arrived.
struct PendingParams {
  char final;
  int Next() { return AnsiNextParam(final); }
  bool Bare() const { return Ansi.AnsiPending.size() == 2; }  // exactly ESC [
};

// Or the parameters of a whole sequence read at once (none of three
// digits), in the values AnsiNextParam would have given one by one.
struct ParsedParams {
  const int16_t* values;
  int count;
  bool bare;
  int at = 0;
  int Next() {
    if (at >= count) {
      Ansi.AnsiParam = -1;
      return -1;
    }
    Ansi.AnsiParam = values[at];
    return values[at++];
  }
  bool Bare() const { return bare; }
};

// A missing parameter counts as 1; 0 stays 0.
template <typename Params>
int CountParam(Params& params) {
  int n = params.Next();
  return n == -1 ? 1 : n;
}

void ShowAndClose(std::string_view extra) {
  Text shown = Ansi.AnsiPending;
  shown += extra;
  Ansi.AnsiPending.clear();
  AnsiPutText(shown.view());
}

void ResetAttributes() {
  Ansi.AnsiFore = 7;
  Ansi.AnsiBack = 0;
  Ansi.AnsiBold = false;
  Ansi.AnsiBlink = false;
  Ansi.AnsiReverse = false;
}

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan,
// white) as PC colour numbers.
constexpr int16_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

template <typename Params>
void SelectGraphicRendition(Params& params) {
  if (params.Bare()) ResetAttributes();  // exactly ESC [ m
  for (;;) {
    int p = params.Next();
    if (p == -1) break;
    if (p == 0) {
      ResetAttributes();
    } else if (p == 1) {
      Ansi.AnsiBold = true;
    } else if (p == 5) {
      Ansi.AnsiBlink = true;
    } else if (p == 7) {
      Ansi.AnsiReverse = true;
    } else if (p >= 30 && p <= 37) {
      Ansi.AnsiFore = kAnsiToPc[p - 30];
    } else if (p >= 40 && p <= 47) {
      Ansi.AnsiBack = kAnsiToPc[p - 40];
    } else if (p == 38 || p == 39) {
      // No colour of their own, but a change like the rest of 30 to 47.
    } else {
      continue;
    }
    if (p != 0) Ansi.AnsiChanged = true;
  }
}

// ESC [ 0 J and ESC [ 1 J: the clear works on a window from the cursor's
// row to the caller's last line, or from the top to the cursor's row. The
// cursor's row is the output window's; the window is set in screen rows,
// so it is converted once, and the window the output had comes back
// afterwards (the status rows above it stay out of reach).
void EraseDisplayPart(bool fromCursor) {
  int x1, y1, x2, y2;
  pc::WindowRect(x1, y1, x2, y2);
  Ansi.AnsiCol = int16_t(pc::WhereX());
  Ansi.AnsiRow = int16_t(pc::WhereY());
  const int cursorRow = y1 + Ansi.AnsiRow - 1;
  const int lastRow = std::min(y2, y1 + DropInfo.PageLength - 1);
  if (fromCursor) pc::Window(1, cursorRow, 80, lastRow);
  else pc::Window(1, y1, 80, cursorRow);
  pc::TextBackground(0);
  ResetScreen();
  pc::Window(x1, y1, x2, y2);
  pc::GotoXY(Ansi.AnsiCol, Ansi.AnsiRow);
}

template <typename Params>
void ActOnSequence(char final, Params& params) {
  switch (final) {
    // The count first: a rejected parameter writes its text and moves the
    // cursor before the move is computed.
    case 'A': {
      const int n = CountParam(params);
      int row = pc::WhereY() - n;
      pc::GotoXY(pc::WhereX(), row < 1 ? 1 : row);
      break;
    }
    case 'B': {
      const int n = CountParam(params);
      int row = pc::WhereY() + n;
      int last = Root ? Root->Session->ScreenRows : pc::ScreenRows();
      pc::GotoXY(pc::WhereX(), row > last ? last : row);
      break;
    }
    case 'C': {
      const int n = CountParam(params);
      int col = pc::WhereX() + n;
      pc::GotoXY(col > 80 ? 80 : col, pc::WhereY());
      break;
    }
    case 'D': {
      const int n = CountParam(params);
      int col = pc::WhereX() - n;
      pc::GotoXY(col < 1 ? 1 : col, pc::WhereY());
      break;
    }
    case 'H':
    case 'f': {
      int row = params.Next();
      int col = params.Next();
      if (row < 1) row = 1;
      if (col < 1) col = 1;
      Ansi.AnsiRow = int16_t(row);
      Ansi.AnsiCol = int16_t(col);
      if (col <= 80 && row <= DropInfo.PageLength) pc::GotoXY(col, row);
      break;
    }
    case 'J': {
      int n = params.Next();
      if (n == 2) {
        pc::TextBackground(0);
        ResetScreen();
      } else if (n == 0) {
        EraseDisplayPart(true);
      } else if (n == 1) {
        EraseDisplayPart(false);
      }
      break;
    }
    case 'K':
      pc::TextBackground(0);
      pc::ClrEol();
      break;
    case 'm':
      SelectGraphicRendition(params);
      break;
    case 's':
      Ansi.AnsiSavedRow = int16_t(pc::WhereY());
      Ansi.AnsiSavedCol = int16_t(pc::WhereX());
      break;
    case 'u':
      if (Ansi.AnsiSavedRow != -1) pc::GotoXY(Ansi.AnsiSavedCol, Ansi.AnsiSavedRow);
      Ansi.AnsiSavedRow = -1;
      Ansi.AnsiSavedCol = -1;
      break;
  }
}

}  // namespace

void AnsiReset() {
  Ansi.AnsiPending.clear();
  ResetAttributes();
  Ansi.AnsiChanged = false;
  Ansi.AnsiSavedRow = -1;
  Ansi.AnsiSavedCol = -1;
  Ansi.AnsiParam = 0;
  Ansi.AnsiCol = int16_t(pc::WhereX());
  Ansi.AnsiRow = int16_t(pc::WhereY());
}

namespace {

// Removes k characters of the pending sequence after its ESC "[".
void DropAfterBracket(Text& p, int k) {
  const int n = p.size();
  char* d = p.data();
  for (int i = 2; i + k < n; ++i) d[i] = d[i + k];
  p.truncate(n - k);
}

}  // namespace

int AnsiNextParam(char final) {
  Text& p = Ansi.AnsiPending;
  const int n = p.size();
  bool anyDigit = false;
  for (int i = 2; i < n && !anyDigit; ++i) anyDigit = IsDigit(p[i]);
  if (!anyDigit) {
    Ansi.AnsiParam = -1;
    return -1;
  }
  if (p[2] == ';') {
    DropAfterBracket(p, 1);
    Ansi.AnsiParam = 0;
    return 0;
  }
  int i = 2;
  int value = 0;
  while (i < n && i < 5 && IsDigit(p[i])) value = value * 10 + (p[i++] - '0');
  if (i - 2 == 3) {
    ShowAndClose(std::string_view(&final, 1));
    Ansi.AnsiParam = -1;
    return -1;
  }
  if (i < n && p[i] == ';') ++i;
  DropAfterBracket(p, i - 2);
  Ansi.AnsiParam = int16_t(value);
  return value;
}

namespace {

// The parameters between ESC [ and the final letter (digits and ";"), as
// AnsiNextParam gives them: fields split at ";", an empty one 0, none after
// the last field with a digit. False when a field has three digits or more
// (the sequence is rejected part-way: AnsiNextParam does that).
bool ParseWhole(const char* p, size_t n, int16_t* values, int& count) {
  count = 0;
  int fields = 0;
  size_t i = 0;
  for (;;) {
    int digits = 0, value = 0;
    while (i < n && IsDigit(p[i])) {
      value = value * 10 + (p[i++] - '0');
      if (++digits == 3) return false;
    }
    values[fields++] = int16_t(value);
    if (digits > 0) count = fields;
    if (i >= n) return true;
    ++i;  // the ";"
  }
}

// A sequence that starts and ends within s (at its first character, with
// nothing open) is handled at once, exactly as feeding it character by
// character would: acted on at a final letter, or shown as text when a
// character ends it that does not belong. The result is the number of
// characters taken, 0 when s does not start with such a sequence.
size_t TakeWholeSequence(const char* s, size_t n) {
  if (n < 2 || s[0] != kEsc) return 0;
  if (s[1] != '[') {
    AnsiPutText(std::string_view(s, 2));
    return 2;
  }
  size_t j = 2;
  while (j < n && j < 50 && (IsDigit(s[j]) || s[j] == ';')) ++j;
  if (j >= n || IsDigit(s[j]) || s[j] == ';') return 0;  // open, or long: one by one
  if (IsSequenceChar(s[j])) {
    int16_t values[50];  // a sequence taken whole is under 50 characters
    int count = 0;
    if (ParseWhole(s + 2, j - 2, values, count)) {
      ParsedParams params{values, count, j == 2};
      ActOnSequence(s[j], params);
      return j + 1;
    }
    Ansi.AnsiPending.assign(std::string_view(s, j));
    PendingParams params{s[j]};
    ActOnSequence(s[j], params);
    Ansi.AnsiPending.clear();
  } else {
    AnsiPutText(std::string_view(s, j + 1));
  }
  return j + 1;
}

// Characters that AnsiFeed, with no sequence open, passes to AnsiPutChar
// and that AnsiPutChar draws as glyphs: all but ESC and 7 to 13.
struct GlyphTable {
  bool glyph[256] = {};
  constexpr GlyphTable() {
    for (int c = 0; c < 256; ++c) glyph[c] = c != 27 && (c < 7 || c > 13);
  }
};
constexpr GlyphTable kGlyph;

}  // namespace

void AnsiFeedText(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if (Ansi.AnsiPending.empty()) {
      if (kGlyph.glyph[uint8_t(p[i])]) {
        size_t j = i + 1;
        while (j < n && kGlyph.glyph[uint8_t(p[j])]) ++j;
        AnsiPutGlyphs(std::string_view(p + i, j - i));
        i = j;
        continue;
      }
      if (size_t used = TakeWholeSequence(p + i, n - i)) {
        i += used;
        continue;
      }
    }
    AnsiFeed(p[i++]);
  }
}

void AnsiFeed(char ch) {
  Text& pending = Ansi.AnsiPending;
  if (ch != kEsc && pending.empty()) {
    AnsiPutChar(ch);
    return;
  }
  if (ch == kEsc) {
    if (!pending.empty()) {
      ShowAndClose(std::string_view(&ch, 1));
    } else {
      pending.clear();
      pending += ch;
    }
    return;
  }
  if (pending.size() == 1) {
    if (ch == '[') {
      pending += ch;
    } else {
      ShowAndClose(std::string_view(&ch, 1));
    }
    return;
  }
  if (ch == '[' || !IsSequenceChar(ch)) {
    ShowAndClose(std::string_view(&ch, 1));
    return;
  }
  if (IsDigit(ch) || ch == ';') {
    pending += ch;
    if (pending.size() > 50) ShowAndClose(std::string_view());
    return;
  }
  PendingParams params{ch};
  ActOnSequence(ch, params);
  pending.clear();
}
