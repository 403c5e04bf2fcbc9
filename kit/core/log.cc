#include "kit/core/log.h"

#include <string>

#include "kit/core/appendorcreate.h"
#include "kit/core/session.h"
#include "kit/util/boardfiletext.h"
#include "kit/util/util.h"
#include "pc/dos/files.h"

namespace molvan {

Text LogFileName() { return NodeConfig.CapturePath + "\\LOG" + IntToText(DropInfo.DropNode, 0) + ".TXT"; }

void WriteLog(const Text& text) {
  if (DropInfo.LocalMode) return;
  Text name = LogFileName();
  Text line;
  if (text.empty()) {
    std::string dashes(29, '-');
    line = Text(dashes) + DateText() + " " + TimeText() + dashes;
  } else {
    line = TimeText() + "  " + BoardFileText(text);  // the reason may come from a caller
  }
  // The log never stops a session: every failure is passed over.
  pc::TextFile f;
  if (AppendOrCreate(f, name) != 0) return;
  pc::TextWriteLine(f, line.view());
  pc::TextClose(f);
}

}  // namespace molvan
