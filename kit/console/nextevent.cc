#include "kit/console/nextevent.h"

#include <cstdint>
#include <string>

#include "kit/core/fileexists.h"
#include "kit/core/session.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"

namespace molvan {

namespace {

constexpr int32_t kFarthest = 2147483647;

// What a keyword does to the line's online/offline bits and to Flags.
struct Keyword {
  const char* name;
  uint8_t setBits;    // into WorkBits
  uint8_t clearBits;  // out of WorkBits
  uint8_t code;       // Flags := WorkBits OR code
  bool takesParam;    // Param := word 3
};

constexpr Keyword kKeywords[] = {
    {"RESET", 0x10, 0x20, 0x01, false},  {"OFFHOOK", 0, 0, 0x80, false},
    {"LOGOFF", 0x20, 0x10, 0x09, false}, {"ONHOOK", 0, 0, 0x40, false},
    {"RUNDOOR", 0x20, 0x10, 0x03, true}, {"RUN", 0x10, 0x20, 0x07, true},
    {"TYPE", 0x20, 0x10, 0x06, true},    {"CDPLAY", 0, 0, 0x04, true},
    {"CDSTOP", 0, 0, 0x05, false},       {"BEEP", 0, 0, 0x08, true},
};

Text EventsFileName() {
  return NodeConfig.SystemPath + "\\EVENTS." + IntToText(DropInfo.DropNode, 0);
}

bool Ignored(const Text& line) { return line.empty() || line[0] == ';'; }

// Every word after the time is tested as a keyword, the parameter included;
// each one found replaces Flags.
void TakeApart(const Text& line, EventRecord& event) {
  const Text time = FitText(WordAt(line, 1), 5, false);
  uint8_t workBits = 0;
  for (int k = 2;; ++k) {
    const Text word = UpperCase(WordAt(line, k));
    if (word.empty()) break;
    event.Time = time;
    for (const Keyword& kw : kKeywords) {
      if (!(word == kw.name)) continue;
      workBits = uint8_t((workBits | kw.setBits) & ~kw.clearBits);
      event.Flags = uint8_t(workBits | kw.code);
      if (kw.takesParam) event.Param = FitText(WordAt(line, 3), 30, false);
      break;
    }
  }
}

}  // namespace

void FindNextEvent() {
  SessionState& s = *Root->Session;
  const Text name = EventsFileName();
  if (!FileExists(name)) return;

  pc::TextFile f;
  pc::IoCheck(pc::TextOpenRead(f, name.view()), name.view());
  const Text now = TimeText();
  int32_t best = kFarthest;
  int chosen = 0;
  std::string read;
  for (int number = 1; !pc::TextEof(f); ++number) {
    pc::IoCheck(pc::TextReadLine(f, read), name.view());
    const Text line(read);
    if (Ignored(line)) continue;
    const Text t = WordAt(line, 1);
    // Texts that are not 8 characters long count as farthest away.
    const int32_t d = SecondsBetween(now, t + ":59");
    const Text time = FitText(t, 5, false);
    if (d <= best && !(time == s.LastEvent.Time) && !(time == ShortTimeText())) {
      best = d;
      chosen = number;
    }
  }
  pc::IoCheck(pc::TextClose(f), name.view());
  if (chosen == 0) return;

  pc::IoCheck(pc::TextOpenRead(f, name.view()), name.view());
  for (int number = 1; number <= chosen; ++number) pc::IoCheck(pc::TextReadLine(f, read), name.view());
  pc::IoCheck(pc::TextClose(f), name.view());
  TakeApart(Text(read), s.NextEvent);
}

}  // namespace molvan
