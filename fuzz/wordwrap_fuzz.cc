// Line chat's replacement table, WORDWRAP.CFG, with any content: loaded by
// LoadReplacements, then used by a line chat in which the sysop types.
//
// Input: a flags byte (whether the file is there), the typed keys (a
// length byte and its bytes; the chat ends with ESC after them), then the
// file.
//
// Checked: at most 25 entries; each pattern is in capitals, and neither a
// pattern nor a replacement holds a "_" or more than 45 characters; the
// chat keeps the cursor in the window.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/support.h"
#include "kit/core/session.h"
#include "kit/input/chat.h"
#include "kit/input/linechat.h"
#include "kit/util/util.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

using namespace molvan;

namespace {

using fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  // The typed keys (an ESC typed as a blank), then ESC, which ends the chat.
  std::string keys(in.Piece());
  for (char& c : keys)
    if (c == 27) c = ' ';
  std::string_view file = in.Rest();

  fuzz::ResetKitForRun();
  NodeNumber = 1;
  DropInfo.DropNode = 1;
  DropInfo.LocalMode = 1;
  DropInfo.PageLength = 24;
  DropInfo.Language = 1;
  DropInfo.Graphics = "ANS";
  NodeConfig.TextPath.assign(fuzz::ScratchDir());
  NodeConfig.SystemPath.assign(fuzz::ScratchDir());
  NodeConfig.CapturePath.assign(fuzz::ScratchDir());
  NodeConfig.DisplayPaths[0].assign(fuzz::ScratchDir());
  NodeConfig.Lines25 = 1;
  SessionState& s = *Root->Session;
  s.ScreenRows = 25;
  s.LineCount = 1;
  s.TimeCheck = false;
  s.TimeWarned = true;
  s.NextEvent.Time = "00:00";
  s.LastEvent.Time = "xx:xx";
  Root->StringsBlock1[9] = "@X0E Sysop";
  Root->StringsBlock1[10] = "@X0B Caller";
  pc::Window(1, 3, 80, 25);

  const std::string name = fuzz::ScratchFile("WORDWRAP.CFG");
  std::error_code ec;
  std::filesystem::remove(name, ec);
  if (flags & 1) fuzz::WriteFile(name, file);

  Replacement table[kMaxReplacements];
  int entries = -1;
  bool exited = fuzz::EndsThroughExit([&] { entries = LoadReplacements(NodeConfig.TextPath + "\\WORDWRAP.CFG", table); });
  Check(!exited, "the table is read to its end");
  Check(entries >= 0 && entries <= kMaxReplacements, "at most 25 entries");
  if (!(flags & 1)) Check(entries == 0, "no file, no entries");
  for (int i = 0; i < entries; ++i) {
    const Text& p = table[i].Pattern;
    const Text& r = table[i].Substitute;
    Check(p.size() <= 45 && r.size() <= 45, "entries are fitted to 45 characters");
    Check(p.view().find('_') == std::string_view::npos && r.view().find('_') == std::string_view::npos,
          "a \"_\" stands for a blank");
    Check(UpperCase(p) == p, "a pattern is in capitals");
  }

  fuzz::FeedKeys(keys, 27, ' ');
  exited = fuzz::EndsThroughExit([] { LineChat(1); });
  pc::SetKeyboardFeed(nullptr);
  Check(!exited, "the chat ends with ESC");
  Check(fuzz::KeysTaken() == keys.size(), "the chat takes every key typed");
  int x1, y1, x2, y2, col, row;
  pc::WindowRect(x1, y1, x2, y2);
  pc::ScreenCursor(col, row);
  Check(col >= x1 && col <= x2 && row >= y1 && row <= y2, "the cursor stays in the window");
  return 0;
}
