#include "kit/output/expand.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "kit/core/session.h"
#include "kit/output/ansi.h"
#include "kit/output/ansichar.h"
#include "kit/output/colour.h"
#include "kit/output/datamacros.h"
#include "kit/output/output.h"
#include "kit/output/prompthook.h"
#include "kit/serial/port.h"
#include "kit/util/util.h"
#include "kit/util/wordscan.h"
#include "pc/dos/system.h"

namespace molvan {

namespace {

// The macros that act or insert a fixed sequence rather than data.
enum class Control : uint8_t {
  None,  // a data macro
  Left, Right, Up, Down, HangUp, Enter, Delay, PauseOff, PauseOn, Pause, GotoXY, Mci,
};

struct MacroName {
  std::string_view name;
  Control control;
  DataMacro data;
};

constexpr MacroName D(std::string_view name, DataMacro m) { return {name, Control::None, m}; }
constexpr MacroName C(std::string_view name, Control c) { return {name, c, DataMacro::BaudStr}; }

// Matching order: the first name the text begins with wins, so a name that
// begins another comes after it.
constexpr MacroName kNames[] = {
    D("BAUDSTR", DataMacro::BaudStr),       D("BOARDNAME", DataMacro::BoardName),
    D("BYTESAVAIL", DataMacro::BytesAvail), D("CALLS", DataMacro::Calls),
    D("COMPUTER", DataMacro::Computer),     D("CONFNUM", DataMacro::ConfNum),
    D("CONFNAME", DataMacro::ConfName),     D("CPSDOWN", DataMacro::CpsDown),
    D("CPSUP", DataMacro::CpsUp),           C("LEFT", Control::Left),
    C("RIGHT", Control::Right),             D("REALNAME", DataMacro::RealName),
    D("LOCATION", DataMacro::Location),     D("PHONE", DataMacro::Phone),
    D("WHO1", DataMacro::Who1),             D("LASTDIR", DataMacro::LastDir),
    D("SYSOP", DataMacro::Sysop),           C("HANGUP", Control::HangUp),
    D("LOCATED", DataMacro::Located),       D("USERNAME", DataMacro::UserName),
    D("SENTBY", DataMacro::SentBy),         D("NAME", DataMacro::Name),
    D("ONLINEBAUD", DataMacro::OnlineBaud), D("NODE", DataMacro::Node),
    D("NETNAME", DataMacro::NetName),       C("ENTER", Control::Enter),
    D("TIMELEFT", DataMacro::TimeLeft),     D("TIME", DataMacro::Time),
    D("DATE", DataMacro::Date),             C("DELAY", Control::Delay),
    D("PROTOCOL", DataMacro::Protocol),     C("PAUSEOFF", Control::PauseOff),
    C("PAUSEON", Control::PauseOn),         C("PAUSE", Control::Pause),
    D("DLBYTES", DataMacro::DlBytes),       D("RATIOTYPE", DataMacro::RatioType),
    D("RATIO", DataMacro::Ratio),           D("MSGLEFT", DataMacro::MsgLeft),
    D("MSGREAD", DataMacro::MsgRead),       D("LASTDATEON", DataMacro::LastDateOn),
    D("SECURITY", DataMacro::Security),     D("UPBYTES", DataMacro::UpBytes),
    D("DLFILES", DataMacro::DlFiles),       D("UPFILES", DataMacro::UpFiles),
    C("UP", Control::Up),                   C("DOWN", Control::Down),
    C("GOTOXY:", Control::GotoXY),          C("MCI", Control::Mci),
};

constexpr bool NoNameHidesALaterOne() {
  for (size_t i = 0; i < std::size(kNames); ++i)
    for (size_t j = i + 1; j < std::size(kNames); ++j)
      if (kNames[j].name.starts_with(kNames[i].name)) return false;
  return true;
}
static_assert(NoNameHidesALaterOne(), "a name that begins another must come after it");

constexpr int kPartLimit = 254;  // parts 1 and 2 are left at this many characters

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Characters that the scanner must look at one by one: "@", ":" (a width
// marker may start there) and the byte 1 (pause). Everything else is copied
// in runs.
struct SpecialTable {
  bool special[256] = {};
  constexpr SpecialTable() {
    special[uint8_t('@')] = true;
    special[uint8_t(':')] = true;
    special[1] = true;
  }
};
constexpr SpecialTable kSpecial;

// The scanner's state; one block from the heap per call, so that nested
// expansions (GOTOXY and the pause prompt print while a scan runs) each
// have their own.
struct Scanner {  // ExpandMacros sets the empty state
  const Text* text;
  Text* part[3];
  int current;      // 0, 1 or 2
  int pos;          // next character, from 0
  int LastLength;
  bool AfterMacro;
  bool live;
  bool ansi;
  Text PreviousValue;
  Text value;       // scratch for the macro being handled
};

// The colour in force on the caller's screen: the sequence number of the
// last colour code expanded live (kNoColour: none yet, the PC's light grey
// on black).
constexpr int kNoColour = -1;
int gColourInForce = kNoColour;

// Heap memory holds a scanner without a constructor run.
static_assert(std::is_trivially_copyable_v<Scanner> && std::is_trivially_destructible_v<Scanner>);

Text& Current(Scanner& sc) { return *sc.part[sc.current]; }

// Before text of length characters goes to the current part, the scanner
// moves on from part 1 to 2, and then from 2 to 3, while the part and the
// text together would hold more than most characters. Part 3 is never left.
void MoveOnUnlessFits(Scanner& sc, int length, int most) {
  while (sc.current < 2 && Current(sc).size() + length > most) ++sc.current;
}

// Ordinary characters: move on when the current part already holds 254.
void AppendChars(Scanner& sc, const char* p, int n) {
  while (n > 0) {
    MoveOnUnlessFits(sc, 1, kPartLimit);
    Text& part = Current(sc);
    int limit = sc.current < 2 ? kPartLimit : Text::capacity();
    int room = limit - part.size();
    if (room <= 0) return;  // part 3 is full: the rest is dropped
    int k = n < room ? n : room;
    part += std::string_view(p, size_t(k));
    p += k;
    n -= k;
  }
}

// A colour sequence: move on when the part would reach 254 with it.
void AppendColour(Scanner& sc, std::string_view seq) {
  MoveOnUnlessFits(sc, int(seq.size()), kPartLimit - 1);
  Current(sc) += seq;
}

// A macro value, width result or screen clear: move on when the part would
// exceed 254 with it.
void AppendValue(Scanner& sc, std::string_view v) {
  MoveOnUnlessFits(sc, int(v.size()), kPartLimit);
  Current(sc) += v;
}

// The first name of the table that the text at p begins with (in upper
// case), or nullptr. HANGUP is a name only in the live expansion.
const MacroName* MatchName(const Scanner& sc, int p) {
  const Text& s = *sc.text;
  const int left = s.size() - p;
  if (left <= 0) return nullptr;
  const char first = Upper(s[p]);
  for (const MacroName& m : kNames) {
    const int length = int(m.name.size());
    if (m.name[0] != first || length > left) continue;
    if (m.control == Control::HangUp && !sc.live) continue;
    int i = 1;
    while (i < length && Upper(s[p + i]) == m.name[i]) ++i;
    if (i == length) return &m;
  }
  return nullptr;
}

Text MciValue(int d, bool& found) {
  found = false;
  if (d < 1 || !Root || !Root->MciList) return Text();
  MciEntry* e = *Root->MciList;
  for (int i = 1; e && i < d; ++i) e = e->Next;
  if (!e) return Text();
  found = true;
  return e->Value;
}

// At the character after "@": a macro name, or the lone "@".
void HandleMacro(Scanner& sc) {
  const Text& s = *sc.text;
  const int at = sc.pos - 1;  // the "@"
  const MacroName* m = MatchName(sc, sc.pos);
  if (!m) {
    // Not a name: the "@" is output and what follows is scanned as text.
    sc.pos = at + 1;
    AppendValue(sc, "@");
    return;
  }
  sc.pos += int(m->name.size());
  Text& value = sc.value;
  value.clear();
  bool keepColon = false;
  bool widthKeepsColon = false;
  switch (m->control) {
    case Control::None:
      value = DataMacroValue(m->data);
      sc.LastLength = value.size();
      // An empty value keeps a width that follows (":A30@"), to be padded
      // like any other instead of losing its colon.
      widthKeepsColon = value.empty();
      break;
    case Control::Left: value = "\x1b[1D"; sc.LastLength = value.size(); break;
    case Control::Right: value = "\x1b[1C"; sc.LastLength = value.size(); break;
    case Control::Up: value = "\x1b[1A"; sc.LastLength = value.size(); break;
    case Control::Down: value = "\x1b[1B"; sc.LastLength = value.size(); break;
    case Control::HangUp:
      if (int32_t(NodeConfig.BaudRate) != 0) PortHangUp();
      sc.LastLength = 0;
      break;
    case Control::Enter: value = "\r\n"; sc.LastLength = 5; break;
    case Control::Delay:
      if (sc.live) pc::Delay(100);
      sc.LastLength = 5;
      break;
    case Control::PauseOff:
      Root->Session->PagingOn = false;
      Root->Session->LineCount = 0;
      break;
    case Control::PauseOn:
      Root->Session->PagingOn = true;
      Root->Session->LineCount = 0;
      break;
    case Control::Pause:
      if (sc.live) RunPausePrompt();
      else value = s.view().substr(size_t(at), 7);
      sc.LastLength = 5;
      break;
    case Control::GotoXY: {
      Text x, y;
      for (int i = 0; i < 2 && sc.pos < s.size() && s[sc.pos] != ','; ++i) x += s[sc.pos++];
      ++sc.pos;  // normally the ","
      for (int i = 0; i < 2 && sc.pos < s.size() && s[sc.pos] != '@'; ++i) y += s[sc.pos++];
      sc.LastLength = 0;
      // Only the live expansion moves the cursor: its Print already gave the
      // capture file the sequence, and a second move from the capture copy
      // would put the local cursor back over the text just shown.
      if (sc.live) CursorTo(TextToInt(x), TextToInt(y));
      break;
    }
    case Control::Mci: {
      char c = s[sc.pos];
      int d = sc.pos < s.size() && c >= '0' && c <= '9' ? c - '0' : -1;
      ++sc.pos;
      bool found;
      value = MciValue(d, found);
      if (found) sc.LastLength = value.size();
      else keepColon = true;
      break;
    }
  }
  const bool colon = sc.pos < s.size() && s[sc.pos] == ':';
  const bool widthMarker =
      colon && sc.pos + 1 < s.size() && (Upper(s[sc.pos + 1]) == 'A' || Upper(s[sc.pos + 1]) == 'B');
  if (sc.LastLength != 0) {
    if (s[sc.pos] == '@' && sc.pos < s.size()) ++sc.pos;
  } else if (!(keepColon && colon) && !(widthKeepsColon && widthMarker)) {
    ++sc.pos;
  }
  AppendValue(sc, value);
  sc.PreviousValue = value;
}

// At the letter after a ":" that follows a macro: ":A<n>@" or ":B<n>@".
void HandleWidth(Scanner& sc) {
  const Text& s = *sc.text;
  const char letter = Upper(s[sc.pos]);
  int end = sc.pos + 1;
  Text digits;
  while (digits.size() < 5 && end < s.size() && s[end] != '@') digits += s[end++];
  int32_t n = 0;
  const bool closed = end < s.size() && s[end] == '@';
  if (closed && TextToLong(digits, n)) {
    Text& part = Current(sc);
    Text& value = sc.value;
    value.clear();
    int blanks = n - sc.LastLength;
    if (letter == 'A') {
      if (sc.PreviousValue.size() > n) part.drop_back(sc.PreviousValue.size() - int(n < 0 ? 0 : n));
      if (blanks > 0) value = FitText(Text(), blanks > 255 ? 255 : blanks, true);
    } else {
      part.drop_back(sc.LastLength);
      if (blanks > 0) value = FitText(Text(), blanks > 255 ? 255 : blanks, true);
      value += FitText(sc.PreviousValue, n < 0 ? 0 : (n > 255 ? 255 : int(n)), false);
    }
    AppendValue(sc, value);
    sc.PreviousValue = value;
    sc.LastLength = 0;
    sc.AfterMacro = false;
    sc.pos = end + 1;
    return;
  }
  // Not a width: the colon and the letter are text.
  char out[2] = {':', closed ? letter : s[sc.pos]};
  AppendChars(sc, out, 2);
  sc.AfterMacro = false;
  sc.pos += 1;
}

void Scan(Scanner& sc) {
  const Text& s = *sc.text;
  const char* p = s.data();
  const int n = s.size();
  while (sc.pos < n) {
    const char c = p[sc.pos];
    if (!kSpecial.special[uint8_t(c)]) {
      int end = sc.pos + 1;
      while (end < n && !kSpecial.special[uint8_t(p[end])]) ++end;
      sc.AfterMacro = false;
      sc.LastLength = 0;
      AppendChars(sc, p + sc.pos, end - sc.pos);
      sc.pos = end;
      continue;
    }
    if (c == '\x01') {
      sc.AfterMacro = false;
      if (sc.live) RunPausePrompt();
      ++sc.pos;
      continue;
    }
    if (c == ':') {
      const char next = s[sc.pos + 1];
      const bool marker = sc.pos + 1 < n && (next == 'A' || next == 'a' || next == 'B' || next == 'b');
      if (marker && sc.AfterMacro) {
        ++sc.pos;
        HandleWidth(sc);
      } else {
        // An ordinary colon; a letter after it is scanned as text.
        sc.AfterMacro = false;
        sc.LastLength = 0;
        AppendChars(sc, ":", 1);
        ++sc.pos;
      }
      continue;
    }
    // "@"
    if (sc.pos + 4 < n && Upper(p[sc.pos + 1]) == 'C' && Upper(p[sc.pos + 2]) == 'L' &&
        Upper(p[sc.pos + 3]) == 'S' && p[sc.pos + 4] == '@') {
      // ANSI.SYS homes the cursor on a clear, xterm-style terminals do not:
      // the home that follows puts the next output at the top on both.
      // A terminal paints the cleared screen in the colours it has, which
      // before the first colour (or after a reset) are its own: the
      // caller's clear sets the colour in force first.
      if (sc.ansi && sc.live && !DropInfo.LocalMode) {
        const int colour = gColourInForce == kNoColour ? ColourSequenceNumber('0', '7') : gColourInForce;
        Str<32> clear(ColourSequenceOf(colour));
        clear += "\x1b[2J\x1b[H";
        AppendValue(sc, clear.view());
      } else {
        AppendValue(sc, sc.ansi ? std::string_view("\x1b[2J\x1b[H") : std::string_view("\f"));
      }
      Root->Session->LineCount = 1;
      sc.pos += 5;
      continue;
    }
    if (sc.pos + 1 < n && (p[sc.pos + 1] == 'X' || p[sc.pos + 1] == 'x')) {
      if (sc.ansi) {
        const int colour = ColourSequenceNumber(s[sc.pos + 2], s[sc.pos + 3]);
        AppendColour(sc, ColourSequenceOf(colour));
        if (sc.live) gColourInForce = colour;
      }
      sc.pos += 4;
      continue;
    }
    ++sc.pos;
    sc.AfterMacro = true;
    HandleMacro(sc);
  }
}

bool AnsiGraphics() {
  const Str<3>& g = DropInfo.Graphics;
  return g.size() == 3 && Upper(g[0]) == 'A' && Upper(g[1]) == 'N' && Upper(g[2]) == 'S';
}

}  // namespace

namespace {

// The first "@" or byte 1 from p[i] on, or n.
inline size_t NextMarkup(const char* p, size_t i, size_t n) {
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (const uint64_t stop = BytesEqual(x, uint8_t('@')) | BytesEqual(x, 1)) return i + FirstByte(stop);
  }
  while (i < n && p[i] != '@' && p[i] != 1) ++i;
  return i;
}

// The parts hold the expansion of s, colour codes alone, `codes` of them.
bool ColourCodesFit(std::string_view s, size_t codes) {
  // Parts 1 and 2 are left holding at least 254 less the longest colour
  // sequence (12); what part 3 cannot take would be dropped.
  constexpr size_t kWhole = 2 * (kPartLimit - 12) + Text::capacity();
  const char* p = s.data();
  const size_t n = s.size();
  size_t length = n - 4 * codes;
  if (length + 12 * codes <= kWhole || !AnsiGraphics()) return true;
  for (size_t i = NextMarkup(p, 0, n); i < n; i = NextMarkup(p, i + 4, n))
    length += ColourSequenceView(p[i + 2], p[i + 3]).size();
  return length <= kWhole;
}

}  // namespace

bool ColourCodesAlone(std::string_view s, size_t alongside) {
  const char* p = s.data();
  const size_t n = s.size();
  // Every "@" begins a code whose two characters lie in the text.
  size_t codes = 0;
  for (size_t i = NextMarkup(p, 0, n); i < n; i = NextMarkup(p, i + 4, n)) {
    if (p[i] == 1 || i + 3 >= n || (p[i + 1] != 'X' && p[i + 1] != 'x')) return false;
    ++codes;
  }
  return ColourCodesFit(s, codes) && ColourCodesRoom(alongside);
}

// A heap too full for the scanner's block (and the caller's) fails in
// ExpandMacros, as it always has.
bool ColourCodesRoom(size_t alongside) { return pc::HeapHasRoom({alongside, sizeof(Scanner)}); }

void DrawColourCoded(std::string_view s) { AnsiFeedColourCoded(s, AnsiGraphics()); }

bool ExpandColourCodesToScreen(const Text& s, size_t alongside) {
  const std::string_view v = s.view();
  if (!ColourCodesAlone(v, alongside)) return false;
  DrawColourCoded(v);
  return true;
}

void ResetColourInForce() { gColourInForce = kNoColour; }

void ExpandMacros(const Text& s, Text& part1, Text& part2, Text& part3, bool live) {
  part1.clear();
  part2.clear();
  part3.clear();
  // The empty state (texts empty, counts 0, flags clear) is set field by
  // field: the block is not cleared, most of it is the texts' characters.
  Scanner* sc = static_cast<Scanner*>(pc::HeapAllocUncleared(sizeof(Scanner)));
  sc->current = 0;
  sc->pos = 0;
  sc->LastLength = 0;
  sc->AfterMacro = false;
  sc->PreviousValue.len = 0;
  sc->value.len = 0;
  sc->text = &s;
  sc->part[0] = &part1;
  sc->part[1] = &part2;
  sc->part[2] = &part3;
  sc->live = live;
  sc->ansi = AnsiGraphics();
  Scan(*sc);
  pc::HeapFree(sc, sizeof(Scanner));
}

}  // namespace molvan
