// The interpreter's state machine and the acting on a complete sequence.
#include "kit/output/ansi.h"
#include "kit/output/ansichar.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kit/console/screen.h"
#include "kit/output/ansichar.h"
#include "kit/core/session.h"
#include "kit/output/colour.h"
#include "kit/util/wordscan.h"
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

// A sequence of more characters than this before its final letter is
// shown as text.
constexpr size_t kMaxSequence = 50;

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

// What colour parameters do to the colours: each sets some of them to
// fixed values (0 all five, as ResetAttributes does), so that any run of
// them comes to one such setting.
struct Rendition {
  enum : uint8_t { kFore = 1, kBack = 2, kBold = 4, kBlink = 8, kReverse = 16, kAll = 31 };
  uint8_t sets = 0;
  bool changes = false;  // sets AnsiChanged: every parameter but 0 that means something
  int16_t fore = 7;
  int16_t back = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;

  // The parameter p after those so far.
  void Add(int p) {
    if (p == 0) {
      sets = kAll;
      fore = 7;
      back = 0;
      bold = blink = reverse = false;
      return;
    }
    if (p == 1) {
      sets |= kBold;
      bold = true;
    } else if (p == 5) {
      sets |= kBlink;
      blink = true;
    } else if (p == 7) {
      sets |= kReverse;
      reverse = true;
    } else if (p >= 30 && p <= 37) {
      sets |= kFore;
      fore = kAnsiToPc[p - 30];
    } else if (p >= 40 && p <= 47) {
      sets |= kBack;
      back = kAnsiToPc[p - 40];
    } else if (p != 38 && p != 39) {
      return;  // 38 and 39: no colour of their own, but a change like the rest of 30 to 47
    }
    changes = true;
  }

  void Apply() const {
    Ansi.AnsiFore = (sets & kFore) ? fore : Ansi.AnsiFore;
    Ansi.AnsiBack = (sets & kBack) ? back : Ansi.AnsiBack;
    Ansi.AnsiBold = (sets & kBold) ? bold : Ansi.AnsiBold;
    Ansi.AnsiBlink = (sets & kBlink) ? blink : Ansi.AnsiBlink;
    Ansi.AnsiReverse = (sets & kReverse) ? reverse : Ansi.AnsiReverse;
    Ansi.AnsiChanged = Ansi.AnsiChanged || changes;
  }
};

// The colours' six fields, AnsiFore to AnsiChanged, lie in eight bytes one
// after another: a rendition met again is applied to them as one word.
constexpr size_t kColoursAt = offsetof(AnsiState, AnsiFore);
static_assert(offsetof(AnsiState, AnsiBack) == kColoursAt + 2 && offsetof(AnsiState, AnsiBold) == kColoursAt + 4 &&
              offsetof(AnsiState, AnsiBlink) == kColoursAt + 5 && offsetof(AnsiState, AnsiReverse) == kColoursAt + 6 &&
              offsetof(AnsiState, AnsiChanged) == kColoursAt + 7 && sizeof(bool) == 1);

// What a Rendition does, as the bytes it keeps and those it sets (its
// change or'ed into AnsiChanged's).
struct PackedRendition {
  uint64_t keep = ~uint64_t(0);
  uint64_t set = 0;

  static PackedRendition Of(const Rendition& r) {
    unsigned char keep[8], set[8] = {};
    std::memset(keep, 0xFF, sizeof keep);
    auto field = [&](uint8_t bit, size_t at, const void* value, size_t size) {
      if (!(r.sets & bit)) return;
      std::memset(keep + at, 0, size);
      std::memcpy(set + at, value, size);
    };
    field(Rendition::kFore, 0, &r.fore, 2);
    field(Rendition::kBack, 2, &r.back, 2);
    field(Rendition::kBold, 4, &r.bold, 1);
    field(Rendition::kBlink, 5, &r.blink, 1);
    field(Rendition::kReverse, 6, &r.reverse, 1);
    set[7] = r.changes ? 1 : 0;
    PackedRendition p;
    std::memcpy(&p.keep, keep, 8);
    std::memcpy(&p.set, set, 8);
    return p;
  }

  void Apply() const {
    unsigned char* colours = reinterpret_cast<unsigned char*>(&Ansi) + kColoursAt;
    uint64_t v;
    std::memcpy(&v, colours, 8);
    v = (v & keep) | set;
    std::memcpy(colours, &v, 8);
  }
};

// Each parameter acted on as it is read: a rejected one shows text (in the
// colours so far) part way through.
void SelectGraphicRendition(ParamReader& params) {
  if (params.Bare()) ResetAttributes();  // exactly ESC [ m
  for (;;) {
    int p = params.Next();
    if (p == -1) break;
    Rendition r;
    r.Add(p);
    r.Apply();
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

// A sequence that lies whole in the text at hand, read in one pass.
struct WholeSequence {
  size_t final;              // index of its final letter
  int count;                 // fields the reader reads: up to the last with a digit
  bool quick;                // ESC [ ... m with no field of three digits
  int values[kMaxSequence];  // the fields, an empty one 0
};

// What the machine does with an ESC in the ground state, when all it takes
// to know lies in the text at hand.
enum class SequenceEnd : uint8_t {
  kActed,  // a final letter: the sequence is acted on (ReadWholeSequence's w)
  kShown,  // shown as text, its characters glyphs like those before it
  kOpen,   // not known before the end of the text, or a control ends it
};

// For an ESC at p[i] with nothing pending: the sequence read in one pass.
// kActed: ESC "[", digits and ";" keeping it within kMaxSequence
// characters, then a final letter; w holds the fields as ParamReader reads
// them. kShown: ESC followed by anything but "[" or a final letter, or too
// long; `resume` is where the ground state goes on (the glyph that ended
// it is shown with it). Else kOpen, for the machine's steps.
inline SequenceEnd ReadWholeSequence(const char* p, size_t i, size_t n, WholeSequence& w, size_t& resume) {
  if (i + 1 >= n) return SequenceEnd::kOpen;
  if (p[i + 1] != '[') {
    if (!kAnsiGlyph.glyph[uint8_t(p[i + 1])]) return SequenceEnd::kOpen;
    resume = i + 2;
    return SequenceEnd::kShown;
  }
  // The end of the parameters, eight characters at a time (a word read
  // short at `stop` is filled with zeros, which end it as any other
  // character does).
  const size_t stop = std::min(n, i + kMaxSequence + 1);
  size_t j = i + 2;
  while (j < stop) {
    uint64_t x = 0;
    if (j + 8 <= stop) std::memcpy(&x, p + j, 8);
    else std::memcpy(&x, p + j, stop - j);
    if (const uint64_t others = ~(BytesBetween(x, '0', '9') | BytesEqual(x, ';')) & kHigh) {
      j = std::min(stop, j + FirstByte(others));
      break;
    }
    j += 8;
  }
  j = std::min(j, stop);
  if (j == i + kMaxSequence + 1) {
    resume = j;  // one character too many: shown, and the ground state goes on after it
    return SequenceEnd::kShown;
  }
  if (j == n) return SequenceEnd::kOpen;
  const Action action = kParser.at[kParameters][uint8_t(p[j])].action;
  if (action != kDispatch) {
    if (!kAnsiGlyph.glyph[uint8_t(p[j])]) return SequenceEnd::kOpen;
    resume = j + 1;
    return SequenceEnd::kShown;
  }
  int fields = 0, value = 0, digits = 0, longest = 0;
  w.count = 0;
  for (size_t k = i + 2; k < j; ++k) {
    const char c = p[k];
    if (c != ';') {
      if (digits < 3) value = value * 10 + (c - '0');
      ++digits;
      continue;
    }
    if (digits > 0) {
      w.count = fields + 1;
      longest = std::max(longest, digits);
    }
    w.values[fields++] = value;
    value = 0;
    digits = 0;
  }
  if (digits > 0) {
    w.values[fields++] = value;
    w.count = fields;
    longest = std::max(longest, digits);
  }
  w.final = j;
  w.quick = p[j] == 'm' && longest < 3;
  return SequenceEnd::kActed;
}

// Colour sequences met before, by their bytes from after ESC "[" to the
// "m" (at most 16): ANSI art uses a few of them over and over, and finding
// one costs less than reading it. What a sequence does depends on its
// bytes alone. The table is direct-mapped by a hash of the bytes, which
// are kept in two words, zero past the "m"; a slot of zeros holds none.
// ANSI art holds a few hundred different ones.
struct KnownRendition {
  uint64_t key[2];
  PackedRendition r;
};
constexpr size_t kKnownSlots = 1024;
static_assert(std::has_single_bit(kKnownSlots));
KnownRendition known[kKnownSlots];

// For an ESC at p[i], the text ending at p[n]: true when it begins ESC
// "[", digits and ";", "m" within 18 characters and before n; key then
// holds the bytes after the "[" and `final` is the index of the "m".
inline bool RenditionKey(const char* p, size_t i, size_t n, uint64_t key[2], size_t& final) {
  if (i + 3 >= n || p[i + 1] != '[') return false;
  // Past the end of the text the words hold zeros, which end the
  // parameters as any other character does.
  uint64_t w[2] = {0, 0};
  if (i + 18 <= n) std::memcpy(w, p + i + 2, 16);
  else std::memcpy(w, p + i + 2, n - i - 2);
  for (size_t h = 0; h < 2; ++h) {
    const uint64_t params = BytesBetween(w[h], '0', '9') | BytesEqual(w[h], ';');
    if (const uint64_t others = ~params & kHigh) {
      const size_t k = FirstByte(others);
      final = i + 2 + 8 * h + k;
      if (final >= n || p[final] != 'm') return false;
      key[0] = h == 0 ? FirstBytes(w[0], k + 1) : w[0];
      key[1] = h == 0 ? 0 : FirstBytes(w[1], k + 1);
      return true;
    }
  }
  return false;
}

inline KnownRendition& KnownSlot(const uint64_t key[2]) {
  const uint64_t h = key[0] * 0x9E3779B97F4A7C15u ^ (key[1] + 0x632BE59BD9B4E019u) * 0xC2B2AE3D27D4EB4Fu;
  return known[h >> (64 - std::countr_zero(kKnownSlots))];
}

// Keeps what the colour sequence from p[i] to p[final] did, when it is one
// a key holds.
inline void RememberRendition(const char* p, size_t i, size_t final, const Rendition& r) {
  if (final - i - 2 >= 16) return;
  uint64_t key[2] = {0, 0};
  std::memcpy(key, p + i + 2, final - i - 1);
  KnownRendition& slot = KnownSlot(key);
  slot.key[0] = key[0];
  slot.key[1] = key[1];
  slot.r = PackedRendition::Of(r);
}

// What the colour sequence from index i, read by ReadWholeSequence
// (quick), does.
inline Rendition RenditionOf(size_t i, const WholeSequence& w) {
  Rendition r;
  if (w.final == i + 2) r.Add(0);  // exactly ESC [ m resets as 0 does
  for (int k = 0; k < w.count; ++k) r.Add(w.values[k]);
  return r;
}

// Acts on a sequence read by ReadWholeSequence as the machine acts on it:
// colours from the fields at hand; anything else (and a colour sequence
// with a field of three digits, whose rejection shows text part way
// through) through ParamReader.
inline void ActOnWholeSequence(const char* p, size_t i, const WholeSequence& w) {
  if (!w.quick) {
    ParamReader params(std::string_view(p + i, w.final - i), p[w.final]);
    ActOnSequence(p[w.final], params);
    return;
  }
  const Rendition r = RenditionOf(i, w);
  r.Apply();
  Ansi.AnsiParam = -1;  // as the reader's last look leaves it
  RememberRendition(p, i, w.final, r);
}

// The index of the first byte from p[i] on that the ground state does not
// draw as a glyph (ESC, 7 to 13), or n. Eight bytes are looked at together,
// as most runs of glyphs between colour changes are shorter than that.
// With colour codes, an "@" ends the run too.
template <bool kCodes>
inline size_t GlyphRunEnd(const char* p, size_t i, size_t n) {
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    uint64_t stop = BytesEqual(x, uint8_t(kEsc)) | BytesBetween(x, 7, 13);
    if constexpr (kCodes) stop |= BytesEqual(x, uint8_t('@'));
    if (stop) return i + FirstByte(stop);
  }
  while (i < n && kParser.at[kGround][uint8_t(p[i])].action == kPrint && (!kCodes || p[i] != '@')) ++i;
  return i;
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

namespace {

// The state machine over s. Glyphs are not drawn one by one: those from
// `glyphs` on wait until something else must happen on the screen, and a
// sequence shown as text (all its characters are glyphs) simply joins
// them. A sequence open at the end of s is kept in AnsiPending; while one
// is open, its characters are AnsiPending's, then those of s from `seq` on.
// With kCodes, every "@" of s begins a colour code ("@", "X" or "x", two
// characters): the text before it goes as one AnsiFeedText would take it,
// then the code as AnsiColourSequence (with `ansi`; in plain text a code
// shows nothing).
template <bool kCodes>
void FeedText(std::string_view s, bool ansi) {
  const char* p = s.data();
  const size_t n = s.size();
  Text& pending = Ansi.AnsiPending;
  size_t length = size_t(pending.size());  // of the open sequence
  State state = length == 0 ? kGround : length == 1 ? kEscape : kParameters;
  size_t glyphs = 0;
  size_t seq = 0;
  size_t i = 0;
  while (i < n) {
    if (state == kGround) {
      // The fast path, as ANSI art is made: a run of glyphs, then mostly a
      // sequence that lies whole in s, acted on at once without the steps
      // of the machine.
      i = GlyphRunEnd<kCodes>(p, i, n);
      if (i == n) break;
      uint64_t key[2];
      size_t final;
      if (p[i] == kEsc && RenditionKey(p, i, n, key, final)) {
        const KnownRendition& slot = KnownSlot(key);
        if (slot.key[0] == key[0] && slot.key[1] == key[1]) {
          DrawGlyphs(p + glyphs, i - glyphs);
          slot.r.Apply();
          Ansi.AnsiParam = -1;
          glyphs = i = final + 1;
          continue;
        }
      }
      if (p[i] == kEsc) {
        WholeSequence whole;
        size_t resume;
        const SequenceEnd end = ReadWholeSequence(p, i, n, whole, resume);
        if (end == SequenceEnd::kActed) {
          DrawGlyphs(p + glyphs, i - glyphs);
          ActOnWholeSequence(p, i, whole);
          glyphs = i = whole.final + 1;
          continue;
        }
        // A code's "@" ends the sequence as a code, not as a glyph: the
        // machine's steps take it to the code below.
        if (end == SequenceEnd::kShown && (!kCodes || p[resume - 1] != '@')) {
          i = resume;
          continue;
        }
      }
    }
    if constexpr (kCodes) {
      if (p[i] == '@') {
        // What the text before the code leaves: its glyphs drawn, an open
        // sequence pending.
        if (state == kGround) {
          DrawGlyphs(p + glyphs, i - glyphs);
        } else {
          DrawGlyphs(p + glyphs, seq - glyphs);
          pending += std::string_view(p + seq, i - seq);
        }
        if (ansi) AnsiColourSequence(ColourSequenceNumber(p[i + 2], p[i + 3]));
        i += 4;
        glyphs = seq = i;
        length = size_t(pending.size());
        state = length == 0 ? kGround : length == 1 ? kEscape : kParameters;
        continue;
      }
    }
    const uint8_t c = uint8_t(p[i]);
    const Transition t = kParser.at[state][c];
    state = t.next;
    switch (t.action) {
      case kPrint:  // not reached: the ground state takes its glyphs above
        ++i;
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
        const size_t stop = std::min(n, i + (kMaxSequence + 1 - length));
        size_t j = i + 1;
        while (j < stop && kParser.at[kParameters][uint8_t(p[j])].action == kParam) ++j;
        length += j - i;
        i = j;
        if (length > kMaxSequence) {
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

}  // namespace

void AnsiFeedText(std::string_view s) { FeedText<false>(s, false); }

void AnsiFeedColourCoded(std::string_view s, bool ansi) { FeedText<true>(s, ansi); }

void AnsiFeed(char ch) { AnsiFeedText(std::string_view(&ch, 1)); }

namespace {

// What the kit's colour sequences do, each learnt the first time it is
// read with nothing pending.
PackedRendition colourSequenceDone[kColourSequences];
bool colourSequenceKnown[kColourSequences];

// Out of line, so that acting on a known sequence sets up nothing.
[[gnu::noinline]] void FeedColourSequence(int number) {
  const std::string_view seq = ColourSequenceOf(number);
  WholeSequence w;
  size_t resume;
  if (Ansi.AnsiPending.empty() && ReadWholeSequence(seq.data(), 0, seq.size(), w, resume) == SequenceEnd::kActed &&
      w.quick) {
    colourSequenceDone[number] = PackedRendition::Of(RenditionOf(0, w));
    colourSequenceKnown[number] = true;
  }
  AnsiFeedText(seq);
}

}  // namespace

void AnsiColourSequence(int number) {
  if (Ansi.AnsiPending.empty() && colourSequenceKnown[number]) {
    colourSequenceDone[number].Apply();
    Ansi.AnsiParam = -1;  // as the reader's last look leaves it
    return;
  }
  FeedColourSequence(number);
}

}  // namespace molvan
