// ExpandMacros with any drop-file and configuration values, live and not.
//
// Input: a flags byte, the node number, LineCount and StatusPage, then the
// text to expand and the keys the keyboard gives (each a length byte and
// its bytes), then (with flag 0x40) string-table entries 71, 72 and 200 as
// three more such pieces, then the DropInfo and NodeConfig records raw (a
// short input leaves the rest zero), so every length byte of a text field
// can exceed its capacity.
//
// The session is set up as start-up leaves it for a local session: port
// fields as BaudRate 0 makes them, the board's directories on drive F:
// (the scratch directory, where every conference file the macros read is
// there), the time check off, a standing clock (DELAY moves it on), and a
// keyboard that gives the input's keys and then Enter for ever.
//
// Checked: parts 1 and 2 hold at most 254 characters; the expansion
// without Live changes neither the screen, nor the keyboard, nor the clock,
// and gives the same parts when repeated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "kit/console/statusline.h"
#include "kit/core/session.h"
#include "kit/output/expand.h"
#include "kit/output/output.h"
#include "kit/util/util.h"
#include "pc/dos/files.h"
#include "pc/dos/path.h"
#include "pc/dos/system.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

using namespace molvan;

namespace {

using fuzz::Check;

// The conference files every conference macro finds: a list per node
// number naming conferences 0 to 255 with F: as their directory, a data
// file per node, and two information files.
void WriteBoard() {
  setenv("MOLVAN_DRIVE_F", fuzz::ScratchDir().c_str(), 1);
  std::string list;
  for (int c = 0; c <= 255; ++c) {
    char line[80];
    std::snprintf(line, sizeof line, "CONFERENCE   %3d   %-20s F:\r\n", c, ("Conf_" + std::to_string(c)).c_str());
    list += line;
  }
  std::string data = "; file areas\r\nCONF_FILEPATH 3 F:\\A\r\nconf_filepath 12 F:\\B\r\nCONF_FILEPATH 7\r\n";
  for (int n = 0; n <= 255; ++n) {
    fuzz::WriteFile(fuzz::ScratchFile("CONFCFG." + std::to_string(n)), list);
    fuzz::WriteFile(fuzz::ScratchFile("CONFDATA." + std::to_string(n)), data);
  }
  const std::string nfo = "CONFERENCE 5\r\nCONFERENCE 0\r\nconference 7\r\nCONFERENCE 1\r\n\r\nCONFERENCE 9\r\n";
  fuzz::WriteFile(fuzz::ScratchFile("MAI.NFO"), nfo);
  fuzz::WriteFile(fuzz::ScratchFile("A.NFO"), nfo);
}

void SetString(int k, std::string_view s) {
  if (k >= 51 && k <= 99) Root->StringsBlock2[k - 51] = Text(s);
  if (k >= 151 && k <= 200) Root->StringsBlock4[k - 151] = Text(s);
}

bool FileThere(const Text& dosPath) {
  std::string host;
  if (!pc::HostPath(dosPath.view(), host)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(host, ec);
}

// A text that may give the pause prompt.
bool HasPause(std::string_view s) {
  return s.find('\x01') != std::string_view::npos ||
         UpperCase(Text(s)).view().find("PAUSE") != std::string_view::npos;
}

struct Snapshot {
  std::vector<uint8_t> video;
  int x, y;
  pc::DateTime now;
  bool keyWaiting;
  size_t keysTaken;
};

Snapshot Take() {
  Snapshot s;
  s.video.assign(pc::VideoMemory(), pc::VideoMemory() + pc::kScreenColumns * pc::kMaxScreenRows * 2);
  pc::ScreenCursor(s.x, s.y);
  s.now = pc::Now();
  s.keyWaiting = pc::KeyboardRoom() < 15;
  s.keysTaken = fuzz::KeysTaken();
  return s;
}

bool Same(const Snapshot& a, const Snapshot& b) {
  return a.video == b.video && a.x == b.x && a.y == b.y && a.keyWaiting == b.keyWaiting &&
         a.keysTaken == b.keysTaken && a.now.hour == b.now.hour && a.now.minute == b.now.minute &&
         a.now.second == b.now.second && a.now.hundredths == b.now.hundredths;
}

void CheckParts(const Text& p1, const Text& p2) {
  Check(p1.size() <= 254, "part 1 holds at most 254 characters");
  Check(p2.size() <= 254, "part 2 holds at most 254 characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool boardWritten = (WriteBoard(), true);
  (void)boardWritten;

  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const uint8_t node = in.Byte();
  const uint8_t lineCount = in.Byte();
  const uint8_t statusPage = in.Byte();
  const Text text(in.Piece());
  const std::string_view keys = in.Piece();
  std::string_view prompts[3] = {"@X0E(Enter)", "@X0BMore (Y/n/ns)?", "@X0CLess than 3 minutes left!"};
  if (flags & 0x40)
    for (std::string_view& p : prompts) p = in.Piece();

  fuzz::ResetKitForRun((flags & 4) ? 50 : 25);
  in.Fill(&DropInfo, sizeof DropInfo);
  in.Fill(&NodeConfig, sizeof NodeConfig);
  NodeNumber = uint8_t(1 + node % 225);

  // What start-up makes of a local session.
  NodeConfig.BaudRate = 0;
  DropInfo.LocalMode = 1;
  NodeConfig.TextPath = "F:\\";
  NodeConfig.NfoPath = "F:";
  NodeConfig.SystemPath = "F:";
  NodeConfig.CapturePath = "F:";
  for (auto& p : NodeConfig.DisplayPaths) p = "F:";
  if (NodeConfig.ConfRenumber && !FileThere(NodeConfig.NfoPath + "\\" + DropInfo.ConfCode + ".NFO"))
    NodeConfig.ConfRenumber = 0;  // the board always has its conference's information file
  SessionState& s = *Root->Session;
  s.LineCount = lineCount;
  s.PagingOn = flags & 2;
  s.ScreenRows = NodeConfig.Lines25 ? 25 : 50;
  if (s.ScreenRows > pc::ScreenRows() + 1) {
    s.ScreenRows = 25;
    NodeConfig.Lines25 = 1;
    NodeConfig.Lines50 = 0;
  }
  s.TimeAllowed = DropInfo.SecondsLeft;
  s.TimeWarned = flags & 8;
  // The time warning's lines fill a short page, or the warning pauses, and
  // the prompt's key read warns again, without end (kit/input CheckTimeLeft).
  if (fuzz::Avoid("time-warning") && (DropInfo.PageLength <= 3 || HasPause(prompts[2]))) s.TimeWarned = true;
  s.NextEvent.Time = "00:00";
  s.NextEvent.Flags = 1;
  s.LastEvent.Time = "xx:xx";
  s.StatusPage = statusPage;
  s.CarrierCheck = true;
  s.TimeCheck = false;  // the session never ends here
  s.LastLocalKey = TimeText();
  // A pause in the pause prompt's own text gives the prompt again, without
  // end (kit/input PausePrompt).
  if (fuzz::Avoid("pause-prompt") && HasPause(prompts[0])) prompts[0] = "(Enter)";
  SetString(71, prompts[0]);
  SetString(72, prompts[1]);
  SetString(200, prompts[2]);
  DropInfo.CaptureOn = 0;
  if (flags & 1) {
    Check(pc::TextCreate(CaptureFile, fuzz::ScratchFile("MOLCAP.1")) == 0, "the capture file opens");
    DropInfo.CaptureOn = 1;
  }
  DrawStatusLine();
  pc::Window(1, 3, pc::kScreenColumns, s.ScreenRows);
  fuzz::FeedKeys(keys);

  Text p1, p2, p3;
  const Snapshot before = Take();
  ExpandMacros(text, p1, p2, p3, false);
  CheckParts(p1, p2);
  Check(Same(before, Take()), "the expansion without Live has no side effects");
  Text q1, q2, q3;
  ExpandMacros(text, q1, q2, q3, false);
  Check(p1 == q1 && p2 == q2 && p3 == q3, "the expansion without Live gives the same parts again");

  ExpandMacros(text, p1, p2, p3, true);
  CheckParts(p1, p2);
  if (flags & 0x10) PrintLine(text);
  if (flags & 0x20) Print(text);

  pc::SetKeyboardFeed(nullptr);
  if (CaptureFile.isOpen()) pc::TextClose(CaptureFile);
  DropInfo.CaptureOn = 0;
  return 0;
}
