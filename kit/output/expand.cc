#include "kit/output/expand.h"

#include <cstddef>
#include <type_traits>

#include "kit/core/session.h"
#include "kit/output/colour.h"
#include "kit/output/datamacros.h"
#include "kit/output/output.h"
#include "kit/output/prompts.h"
#include "kit/serial/port.h"
#include "kit/util/util.h"
#include "pc/dos/system.h"

namespace {

// The macros that act or insert a fixed sequence rather than data.
enum class Control : uint8_t {
  None,  // a data macro
  Left, Right, Up, Down, HangUp, Enter, Delay, PauseOff, PauseOn, Pause, GotoXY, Mci,
};

struct MacroName {
  const char* name;
  uint8_t length;
  Control control;
  DataMacro data;
};

constexpr MacroName D(const char* name, uint8_t length, DataMacro m) {
  return {name, length, Control::None, m};
}
constexpr MacroName C(const char* name, uint8_t length, Control c) {
  return {name, length, c, DataMacro::BaudStr};
}

// Matching order: the first name the text begins with wins, so a name that
// begins another comes after it.
constexpr MacroName kNames[] = {
    D("BAUDSTR", 7, DataMacro::BaudStr),       D("BOARDNAME", 9, DataMacro::BoardName),
    D("BYTESAVAIL", 10, DataMacro::BytesAvail), D("CALLS", 5, DataMacro::Calls),
    D("COMPUTER", 8, DataMacro::Computer),     D("CONFNUM", 7, DataMacro::ConfNum),
    D("CONFNAME", 8, DataMacro::ConfName),     D("CPSDOWN", 7, DataMacro::CpsDown),
    D("CPSUP", 5, DataMacro::CpsUp),           C("LEFT", 4, Control::Left),
    C("RIGHT", 5, Control::Right),             D("REALNAME", 8, DataMacro::RealName),
    D("LOCATION", 8, DataMacro::Location),     D("PHONE", 5, DataMacro::Phone),
    D("WHO1", 4, DataMacro::Who1),             D("LASTDIR", 7, DataMacro::LastDir),
    D("SYSOP", 5, DataMacro::Sysop),           C("HANGUP", 6, Control::HangUp),
    D("LOCATED", 7, DataMacro::Located),       D("USERNAME", 8, DataMacro::UserName),
    D("SENTBY", 6, DataMacro::SentBy),         D("NAME", 4, DataMacro::Name),
    D("ONLINEBAUD", 10, DataMacro::OnlineBaud), D("NODE", 4, DataMacro::Node),
    D("NETNAME", 7, DataMacro::NetName),       C("ENTER", 5, Control::Enter),
    D("TIMELEFT", 8, DataMacro::TimeLeft),     D("TIME", 4, DataMacro::Time),
    D("DATE", 4, DataMacro::Date),             C("DELAY", 5, Control::Delay),
    D("PROTOCOL", 8, DataMacro::Protocol),     C("PAUSEOFF", 8, Control::PauseOff),
    C("PAUSEON", 7, Control::PauseOn),         C("PAUSE", 5, Control::Pause),
    D("DLBYTES", 7, DataMacro::DlBytes),       D("RATIOTYPE", 9, DataMacro::RatioType),
    D("RATIO", 5, DataMacro::Ratio),           D("MSGLEFT", 7, DataMacro::MsgLeft),
    D("MSGREAD", 7, DataMacro::MsgRead),       D("LASTDATEON", 10, DataMacro::LastDateOn),
    D("SECURITY", 8, DataMacro::Security),     D("UPBYTES", 7, DataMacro::UpBytes),
    D("DLFILES", 7, DataMacro::DlFiles),       D("UPFILES", 7, DataMacro::UpFiles),
    C("UP", 2, Control::Up),                   C("DOWN", 4, Control::Down),
    C("GOTOXY:", 7, Control::GotoXY),          C("MCI", 3, Control::Mci),
};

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

// Heap memory holds a scanner without a constructor run.
static_assert(std::is_trivially_copyable_v<Scanner> && std::is_trivially_destructible_v<Scanner>);

Text& Current(Scanner& sc) { return *sc.part[sc.current]; }

// Ordinary characters: move on when the current part already holds 254.
void AppendChars(Scanner& sc, const char* p, int n) {
  while (n > 0) {
    if (sc.current < 2 && Current(sc).size() >= kPartLimit) ++sc.current;
    if (sc.current < 2 && Current(sc).size() >= kPartLimit) ++sc.current;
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
  int len = int(seq.size());
  if (sc.current < 2 && Current(sc).size() + len >= kPartLimit) ++sc.current;
  if (sc.current < 2 && Current(sc).size() + len >= kPartLimit) ++sc.current;
  Current(sc) += seq;
}

// A macro value, width result or screen clear: move on when the part would
// exceed 254 with it.
void AppendValue(Scanner& sc, std::string_view v) {
  int len = int(v.size());
  if (sc.current < 2 && Current(sc).size() + len > kPartLimit) ++sc.current;
  if (sc.current < 2 && Current(sc).size() + len > kPartLimit) ++sc.current;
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
    if (m.name[0] != first || m.length > left) continue;
    if (m.control == Control::HangUp && !sc.live) continue;
    int i = 1;
    while (i < m.length && Upper(s[p + i]) == m.name[i]) ++i;
    if (i == m.length) return &m;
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
  sc.pos += m->length;
  Text& value = sc.value;
  value.clear();
  bool keepColon = false;
  switch (m->control) {
    case Control::None:
      value = DataMacroValue(m->data);
      sc.LastLength = value.size();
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
      if (sc.live) PausePrompt();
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
  if (sc.LastLength != 0) {
    if (s[sc.pos] == '@' && sc.pos < s.size()) ++sc.pos;
  } else if (!(keepColon && s[sc.pos] == ':' && sc.pos < s.size())) {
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
      if (sc.live) PausePrompt();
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
      AppendValue(sc, sc.ansi ? std::string_view("\x1b[2J\x1b[H") : std::string_view("\f"));
      Root->Session->LineCount = 1;
      sc.pos += 5;
      continue;
    }
    if (sc.pos + 1 < n && (p[sc.pos + 1] == 'X' || p[sc.pos + 1] == 'x')) {
      if (sc.ansi) AppendColour(sc, ColourSequence(s[sc.pos + 2], s[sc.pos + 3]).view());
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
