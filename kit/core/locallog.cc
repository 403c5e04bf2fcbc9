/*
 * Copies local message lines into a log through the console's hook. The path is set before the
 * hook is installed, since the appender reads it on every line; a later call with another node
 * moves the following lines to that node's file.
 */
#include "kit/core/locallog.h"

#include <string>
#include <string_view>

#include "kit/core/appendorcreate.h"
#include "kit/core/messages.h"
#include "kit/util/boardfiletext.h"
#include "kit/util/util.h"
#include "pc/dos/files.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

std::string gLogFile;

void AppendToLog(std::string_view line) {
  if (line == StartupBanner().view() || line == MessageRule().view() || line == ClosingBanner().view()) return;
  if (line.substr(0, 2) == "\xFE ") line.remove_prefix(2);
  // Tested after the mark is stripped, so a bare mark adds no entry.
  if (line.empty()) return;
  pc::TextFile f;
  if (AppendOrCreate(f, Text(gLogFile)) != 0) return;
  pc::TextWriteLine(f, (TimeText() + "  " + BoardFileText(Text(line))).view());
  pc::TextClose(f);
}

}  // namespace

void KeepLocalMessagesInLog(const Text& dir, int node) {
  gLogFile = (dir + "\\LOG" + (node > 0 ? IntToText(int16_t(node), 0) : Text()) + ".TXT").str();
  pc::SetLocalMessageHook(AppendToLog);
}

}  // namespace molvan
