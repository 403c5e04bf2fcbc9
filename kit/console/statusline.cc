#include "kit/console/statusline.h"

#include <string>

#include "kit/console/events.h"
#include "kit/console/localwrite.h"
#include "kit/core/session.h"
#include "kit/serial/portline.h"
#include "kit/util/util.h"
#include "pc/dos/system.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

Text Blanks(int n) { return Text(std::string(n, ' ')); }

// Foreground in the low four bits, background above them: 15 on 1 gives 15 + 16 = 0x1F.
uint8_t StatusAttr() { return uint8_t(NodeConfig.StatusFore + 16 * NodeConfig.StatusBack); }
// The 8 added to the background becomes bit 7, which blinks: 14 on 1 gives 14 + 16 * 9 = 0x9E.
uint8_t AlertAttr() { return uint8_t(NodeConfig.StatusAlertFore + 16 * (NodeConfig.StatusBack + 8)); }

Text HeapText() { return FitText(LongToText(int32_t(pc::MemAvail() / 1024), 0) + "k", 10, true); }

Text LocationPart() { return " Location:" + FitText(DropInfo.Location, 30, true); }

char Letter(char capital, bool on) { return on ? capital : char(capital - 'A' + 'a'); }

// Bytes without decimals, then the file count, in 16 columns: 1234.6 and 3 give "1235(3)" and nine
// blanks.
Text Transfer(double bytes, int32_t files) {
  return FitText(RealToText(bytes, 0) + "(" + LongToText(files, 0) + ")", 16, true);
}

}  // namespace

// The fixed widths add up to exactly 80: 6 + 30 for the name, 10 + 10 for the minutes, 15 + 9 for
// the flags. Whole minutes only, so 179 seconds show as 2. A change to one width moves the columns
// that DrawStatusLine paints over.
Text StatusRow1() {
  Text flags;
  flags += Letter('A', DropInfo.Graphics == "ANS");
  flags += Letter('S', DropInfo.FlagS);
  flags += Letter('C', DropInfo.FlagC);
  flags += Letter('Q', DropInfo.CaptureOn);
  flags += Letter('F', DropInfo.FlagF || DropInfo.FlagFDrop);
  return " User:" + FitText(DropInfo.UserName, 30, true) + "     Time:" +
         LongToText(DropInfo.SecondsLeft / 60, 10) + "        Flags: " + "[" + flags + "-] ";
}

Text StatusRow2() {
  const DropInfoRecord& d = DropInfo;
  const NodeConfigRecord& c = NodeConfig;
  switch (Root->Session->StatusPage) {
    case 1:
      return LocationPart() + " Heap memory: " + HeapText() + Blanks(16);
    case 2:
      return LocationPart() + " UL:" + Transfer(d.UpBytes, d.UpFiles) + " DL:" + Transfer(d.DlBytes, d.DlFiles);
    case 3:
      return LocationPart() + " Next event:" + FitText(EventText(Root->Session->NextEvent), 28, true);
    case 4:
      return LocationPart() + " ConfAxx: [" + FitText(d.ConfCode, 3, true) + "] Securitylevel: [" +
             IntToText(d.Security, 3) + "]    ";
    case 9: {
      // The caller's screen: its lines, and in the room after them what
      // the line knows of the caller's terminal.
      const Text terminal = PortLineDescription();
      return " Hidden: " + Text(d.Hidden ? "Yes" : "No ") + " Lines:" + IntToText(d.PageLength, 3) +
             (terminal.empty() ? Blanks(61) : FitText("  Line: " + terminal, 61, true));
    }
    case 10:
      return " Password:" + FitText(UpperCase(d.Password), 30, true) + " Heap memory: " + HeapText() + Blanks(16);
    // Layouts that no key selects at present.
    case 11:
      return " System password:" + FitText(UpperCase(c.SystemPassword), 15, true) + Blanks(31) + HeapText() +
             Blanks(16);
    case 12:
      return " System password:" + FitText(UpperCase(c.SystemPassword2), 15, true) + Blanks(31) + HeapText() +
             Blanks(16);
    case 14:
      return " Newuser password:" + FitText(UpperCase(c.NewUserPassword), 15, true) + " VIP password:" +
             FitText(c.VipPassword, 15, true) + " " + HeapText() + Blanks(16);
    case 16:
      return Blanks(40) + " Heap memory: " + HeapText() + Blanks(16);
    default:
      return LocationPart() + Blanks(23) + HeapText() + Blanks(16);
  }
}

void WriteAttrText(uint8_t attr, const Text& s) {
  for (int i = 0; i < s.size(); ++i) {
    pc::BiosWriteCharAttr(s[i], attr);
    pc::GotoXY(pc::WhereX() + 1, pc::WhereY());  // not applied past column 80
  }
}

void SetBlinking() { pc::SetBlinking(true); }
// Bit 5 of the start line, 0x20 in the high byte, turns the cursor off in the video BIOS.
void HideCursor() { pc::SetCursorShape(0x2607); }
void ShowCursor() { pc::SetCursorShape(0x0506); }

void DrawStatusLine() {
  HideCursor();
  if (DropInfo.StatusLineOn) {
    SessionState& s = *Root->Session;
    // Read before the window changes, since cursor positions are relative to it. They are put back
    // inside rows 3 down, so the cursor returns to the same place only if that window was already
    // in force.
    uint8_t attr = pc::TextAttr();
    int x = pc::WhereX();
    int y = pc::WhereY();

    pc::Window(1, 1, pc::kScreenColumns, s.ScreenRows);
    SetBlinking();
    pc::GotoXY(1, 1);
    WriteAttrText(StatusAttr(), StatusRow1());
    pc::GotoXY(1, 2);
    WriteAttrText(StatusAttr(), StatusRow2());
    if (s.StatusPage == 16) {
      pc::GotoXY(1, 2);
      WriteAttrText(AlertAttr(), " INCOMMING CALL!");
      SetBlinking();
    }
    // Column 7 follows " User:", so the alert covers the name in columns 7 to 36 with the same
    // text.
    pc::GotoXY(7, 1);
    if (DropInfo.ChatPending) {
      WriteAttrText(AlertAttr(), FitText(DropInfo.UserName, 30, true));
      SetBlinking();
    }
    pc::Window(1, 3, pc::kScreenColumns, s.ScreenRows);
    ShowCursor();
    pc::GotoXY(x, y);
    pc::SetTextAttr(attr);
  }
  ShowCursor();
}

void ClearStatusRows() {
  SessionState& s = *Root->Session;
  uint8_t attr = pc::TextAttr();
  pc::Window(1, 1, pc::kScreenColumns, s.ScreenRows);
  // Black on black through the code in front. The 80 blanks fill one row and carry the cursor on
  // to the next, so the second write blanks row 2. The cursor is not put back here, only the text
  // attribute.
  Text blankRow = "@X00" + Blanks(80);
  LocalWrite(blankRow);
  LocalWrite(blankRow);
  if (DropInfo.StatusLineOn) pc::Window(1, 3, pc::kScreenColumns, s.ScreenRows);
  pc::SetTextAttr(attr);
}

}  // namespace molvan
