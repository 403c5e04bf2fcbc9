#include "kit/core/conference.h"

#include <string>

#include "kit/core/session.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"

namespace molvan {

namespace {

// Opens a conference file; false when it is not there (file or path not
// found), so that the lookup gives no value. A file that is there but
// cannot be opened or read ends the program through the run-time I/O
// error path.
bool OpenIfPresent(pc::TextFile& f, const Text& name) {
  const int err = pc::TextOpenRead(f, name.view());
  if (err == pc::kErrFileNotFound || err == pc::kErrPathNotFound) return false;
  pc::IoCheck(err, name.view());
  return true;
}

Text ReadLine(pc::TextFile& f, const Text& name) {
  std::string line;
  pc::IoCheck(pc::TextReadLine(f, line), name.view());
  return Text(line);
}

// The conference list: the text directory directly followed by the name.
Text ConferenceList(uint8_t node) { return NodeConfig.TextPath + "CONFCFG." + IntToText(node, 0); }

// Characters from column `from` (counted from 1), at most n of them.
Text Columns(const Text& line, int from, int n) {
  if (line.size() < from) return Text();
  return Text(line.view().substr(from - 1, n));
}

}  // namespace

std::optional<int16_t> ConferencePosition(uint8_t conf) {
  Text name = NodeConfig.NfoPath + "\\" + DropInfo.ConfCode + ".NFO";
  pc::TextFile f;
  if (!OpenIfPresent(f, name)) return std::nullopt;
  int16_t result = 0;
  if (conf != 0) {
    result = -1;
    int16_t n = 1;
    while (!pc::TextEof(f)) {
      Text line = ReadLine(f, name);
      if (line.empty()) break;
      if (UpperCase(WordAt(line, 1)) == "CONFERENCE") {
        int16_t value = TextToInt(WordAt(line, 2));
        if (value == conf) result = n;
        if (value != 0) ++n;
      }
    }
  }
  pc::TextClose(f);
  return result;
}

Text ConferenceName(uint8_t conf) {
  Text name = ConferenceList(DropInfo.DropNode);
  pc::TextFile f;
  if (!OpenIfPresent(f, name)) return Text();
  int last = -1;
  Text result;
  while (!pc::TextEof(f) && last != conf) {
    Text line = ReadLine(f, name);
    if (line[0] == ';') continue;
    if (line.empty()) break;
    if (FitText(line, 10, true) != "CONFERENCE") continue;
    last = TextToInt(Columns(line, 14, 3));
    Text field = Columns(line, 20, 20);
    size_t blank = field.view().find(' ');
    if (blank != std::string_view::npos) field.truncate(int(blank));
    for (int i = 0; i < field.size(); ++i)
      if (field.at(i) == '_') field.at(i) = ' ';
    if (last == conf) result = field;
  }
  pc::TextClose(f);
  return result;
}

Text ConferenceDirectory(uint16_t conf) {
  Text name = ConferenceList(NodeNumber);
  pc::TextFile f;
  if (pc::TextOpenRead(f, name.view()) != 0) return Text();
  Text wanted = LongToText(conf, 0);
  Text result;
  while (!pc::TextEof(f)) {
    Text line = ReadLine(f, name);
    if (line[0] == ';') continue;
    if (line.empty()) break;
    if (WordAt(line, 2) == wanted) {
      result = WordAt(line, 4);
      break;
    }
  }
  pc::TextClose(f);
  return result;
}

std::optional<uint8_t> LastFileArea(uint8_t conf) {
  Text name = ConferenceDirectory(conf) + "\\CONFDATA." + IntToText(NodeNumber, 0);
  pc::TextFile f;
  if (!OpenIfPresent(f, name)) return std::nullopt;
  uint8_t highest = 0;
  while (!pc::TextEof(f)) {
    Text line = ReadLine(f, name);
    if (line.empty() || line[0] == ';') continue;
    if (UpperCase(WordAt(line, 1)) == "CONF_FILEPATH") {
      int16_t value = TextToInt(WordAt(line, 2));
      if (value > highest) highest = uint8_t(value);
    }
  }
  pc::TextClose(f);
  return highest;
}

}  // namespace molvan
