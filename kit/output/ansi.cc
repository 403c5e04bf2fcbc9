// The interpreter's state machine and the acting on a complete sequence.
#include "kit/output/ansi.h"
#include "kit/output/ansichar.h"

#include <algorithm>
#include <string_view>

#include "kit/console/screen.h"
#include "kit/output/ansichar.h"
#include "kit/core/session.h"
#include "pc/video/console.h"

namespace molvan {

AnsiState Ansi;

namespace {

constexpr char kEsc = '\x1b';

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The interpreter's states. AnsiPending tells which one holds between
// calls: empty in kGround, ESC alone in kEscape, ESC "[" and parameters in
// kParameters.
enum State : uint8_t { kGround, kEscape, kParameters, kStates };

enum Action : uint8_t {
  kPrint,     // drawn as its glyph; a run of these is drawn at once
  kExecute,   // a control character, for AnsiPutChar
  kCollect,   // ESC or "[": the start of a sequence, kept
  kParam,     // a digit or ";": kept; a sequence over 50 characters is shown
  kShow,      // does not belong: the open sequence and it shown as text
  kDispatch,  // a final letter: the sequence is acted on
};

struct Transition {
  Action action;
  State next;
};

// For each state, what each byte does and the state after it.
struct ParserTable {
  Transition at[kStates][256];
  constexpr ParserTable() : at{} {
    for (int c = 0; c < 256; ++c) {
      at[kGround][c] = {kAnsiGlyph.glyph[c] ? kPrint : kExecute, kGround};
      at[kEscape][c] = {kShow, kGround};
      at[kParameters][c] = {kShow, kGround};
    }
    at[kGround][uint8_t(kEsc)] = {kCollect, kEscape};
    at[kEscape][uint8_t('[')] = {kCollect, kParameters};
    for (char c : std::string_view("0123456789;")) at[kParameters][uint8_t(c)] = {kParam, kParameters};
    for (char c : std::string_view("ABCDHJKfmsu")) at[kParameters][uint8_t(c)] = {kDispatch, kGround};
  }
};
constexpr ParserTable kParser;

// The parameters of a sequence (ESC "[", then digits and ";"), read one at
// a time as AnsiNextParam reads them: -1 when no digit is left, 0 for an
// empty field, a field of three digits rejects the sequence (shown with
// the final letter as text; every later read gives -1).
class ParamReader {
 public:
  ParamReader(std::string_view seq, char final) : seq_(seq), final_(final) {
    for (size_t k = seq.size(); k > 2; --k) {
      if (IsDigit(seq[k - 1])) {
        digitsEnd_ = k;
        break;
      }
    }
  }
  int Next() {
    int value = -1;
    if (at_ < digitsEnd_) {
      if (seq_[at_] == ';') {
        ++at_;
        value = 0;
      } else {
        const size_t start = at_;
        value = 0;
        while (at_ < seq_.size() && at_ - start < 3 && IsDigit(seq_[at_])) value = value * 10 + (seq_[at_++] - '0');
        if (at_ - start == 3) {
          Reject(start);
          value = -1;
        } else if (at_ < seq_.size() && seq_[at_] == ';') {
          ++at_;
        }
      }
    }
    Ansi.AnsiParam = int16_t(value);
    return value;
  }
  bool Bare() const { return seq_.size() == 2; }  // exactly ESC [
  bool Rejected() const { return rejected_; }
  // Characters read past ESC "[".
  int Used() const { return int(at_) - 2; }

 private:
  void Reject(size_t field) {
    Text shown;
    shown.assign(seq_.substr(0, 2));
    shown += seq_.substr(field);
    shown += final_;
    rejected_ = true;
    digitsEnd_ = 0;
    AnsiPutText(shown.view());
  }
  std::string_view seq_;
  char final_;
  size_t at_ = 2;
  size_t digitsEnd_ = 0;  // just past the last digit; 0 when none
  bool rejected_ = false;
};

// A missing parameter counts as 1; 0 stays 0.
int CountParam(ParamReader& params) {
  int n = params.Next();
  return n == -1 ? 1 : n;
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

void SelectGraphicRendition(ParamReader& params) {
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

void ActOnSequence(char final, ParamReader& params) {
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

inline void DrawGlyphs(const char* p, size_t n) {
  if (n > 0) AnsiPutGlyphs(std::string_view(p, n));
}

// A sequence begun in an earlier call, shown as text up to this call's
// first character.
inline void ShowCarried(Text& pending) {
  if (pending.empty()) return;
  AnsiPutText(pending.view());
  pending.clear();
}

}  // namespace

int AnsiNextParam(char final) {
  Text& p = Ansi.AnsiPending;
  ParamReader params(p.view(), final);
  const int value = params.Next();
  if (params.Rejected()) p.clear();
  else DropAfterBracket(p, params.Used());
  return value;
}

// The state machine over s. Glyphs are not drawn one by one: those from
// `glyphs` on wait until something else must happen on the screen, and a
// sequence shown as text (all its characters are glyphs) simply joins
// them. A sequence open at the end of s is kept in AnsiPending; while one
// is open, its characters are AnsiPending's, then those of s from `seq` on.
void AnsiFeedText(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  Text& pending = Ansi.AnsiPending;
  size_t length = size_t(pending.size());  // of the open sequence
  State state = length == 0 ? kGround : length == 1 ? kEscape : kParameters;
  size_t glyphs = 0;
  size_t seq = 0;
  size_t i = 0;
  while (i < n) {
    const uint8_t c = uint8_t(p[i]);
    const Transition t = kParser.at[state][c];
    state = t.next;
    switch (t.action) {
      case kPrint:  // the fast path: the rest of the run in one go
        ++i;
        while (i < n && kParser.at[kGround][uint8_t(p[i])].action == kPrint) ++i;
        break;
      case kExecute:
        DrawGlyphs(p + glyphs, i - glyphs);
        AnsiPutChar(char(c));
        glyphs = ++i;
        break;
      case kCollect:
        if (length == 0) seq = i;
        ++length;
        ++i;
        break;
      case kParam: {  // the rest of the parameters in one go, up to the 51st character
        const size_t stop = std::min(n, i + (51 - length));
        size_t j = i + 1;
        while (j < stop && kParser.at[kParameters][uint8_t(p[j])].action == kParam) ++j;
        length += j - i;
        i = j;
        if (length > 50) {
          ShowCarried(pending);
          length = 0;
          state = kGround;
        }
        break;
      }
      case kShow:
        ShowCarried(pending);
        length = 0;
        if (!kAnsiGlyph.glyph[c]) {
          DrawGlyphs(p + glyphs, i - glyphs);
          AnsiPutChar(char(c));
          glyphs = i + 1;
        }
        ++i;
        break;
      case kDispatch: {
        DrawGlyphs(p + glyphs, seq - glyphs);
        std::string_view body(p + seq, i - seq);
        if (!pending.empty()) {
          pending += body;
          body = pending.view();
        }
        ParamReader params(body, char(c));
        ActOnSequence(char(c), params);
        pending.clear();
        length = 0;
        glyphs = ++i;
        break;
      }
    }
  }
  if (state == kGround) {
    DrawGlyphs(p + glyphs, n - glyphs);
  } else {
    DrawGlyphs(p + glyphs, seq - glyphs);
    pending += std::string_view(p + seq, n - seq);
  }
}

void AnsiFeed(char ch) { AnsiFeedText(std::string_view(&ch, 1)); }

}  // namespace molvan
