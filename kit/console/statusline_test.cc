#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/console/statusline.h"
#include "kit/core/session.h"
#include "kit/serial/port.h"
#include "pc/dos/system.h"
#include "pc/line/line.h"
#include "pc/video/console.h"
#include "tests/support/loopback_port.h"
#include "tests/support/testing.h"

namespace molvan {

using namespace testing_support;

namespace {

// Cuts or pads on the right to exactly n characters, the layout expected of FitText in the rows:
// "Ann" at 30 is followed by 27 blanks.
std::string Fit(const std::string& s, size_t n) { return s.size() >= n ? s.substr(0, n) : s + std::string(n - s.size(), ' '); }
std::string Blanks(size_t n) { return std::string(n, ' '); }

// StatusFore 15 and StatusBack 1 from SetUp: 15 + 16 * 1.
constexpr unsigned kStatusAttr = 0x1F;  // white on blue
// StatusAlertFore 14 with the blink bit added to the background: 14 + 16 * (1 + 8).
constexpr unsigned kAlertAttr = 0x9E;   // yellow, blinking, on blue

class StatusLineTest : public ::testing::Test {
 protected:
  // The values are chosen to show something: 179 seconds is one short of three minutes, and the
  // event has a time and a flag for page 3 to print.
  void SetUp() override {
    ResetKit();
    CreateSessionObjects();
    SessionState& s = *Root->Session;
    s.ScreenRows = 25;
    s.StatusPage = 1;
    s.NextEvent.Time = "00:00";
    s.NextEvent.Flags = 1;
    NodeConfig.Lines25 = 1;
    NodeConfig.StatusFore = 15;
    NodeConfig.StatusBack = 1;
    NodeConfig.StatusAlertFore = 14;
    DropInfo.StatusLineOn = 1;
    DropInfo.UserName = "Ann";
    DropInfo.Location = "Springfield";
    DropInfo.SecondsLeft = 179;
    DropInfo.Graphics = "ASC";
  }
  void TearDown() override { ResetKit(); }

  // Reads the free heap when called, so it matches the screen only while the free kilobytes stay
  // the same between this call and the draw.
  std::string Heap() { return Fit(std::to_string(pc::MemAvail() / 1024) + "k", 10); }
  std::string Location() { return " Location:" + Fit("Springfield", 30); }
  // Columns 72 to 80: the bracket, five mode letters, "-]" and a blank. The parts before them take
  // 6 + 30 + 10 + 10 + 15 = 71 columns.
  std::string Flags() { return ScreenRow(1).substr(71, 9); }
  std::vector<int> Window() {
    int x1, y1, x2, y2;
    pc::WindowRect(x1, y1, x2, y2);
    return {x1, y1, x2, y2};
  }
};

TEST_F(StatusLineTest, RowOneLayoutAndColours) {
  DrawStatusLine();
  EXPECT_EQ(ScreenRow(1), " User:" + Fit("Ann", 30) + "     Time:" + "         2" + "        Flags: " + "[ascqf-] ");
  for (int row : {1, 2})
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(ScreenAttr(col, row), kStatusAttr) << col << "," << row;
  // The row below keeps its normal attribute, so the drawing colour has not spread beyond row 2.
  EXPECT_EQ(ScreenAttr(1, 3), 0x07u);
  EXPECT_TRUE(pc::Blinking());
}

// The name loses its last five characters and the minutes stay in their columns; 59 seconds count
// as 0 minutes. The 56 characters compared end with the minutes field.
TEST_F(StatusLineTest, NameIsCutTo30AndMinutesDropTheFraction) {
  DropInfo.UserName = "Bartholomew Wolfgang Fitzgerald III";  // 35
  DropInfo.SecondsLeft = 59;
  DrawStatusLine();
  EXPECT_EQ(ScreenRow(1).substr(0, 56), " User:Bartholomew Wolfgang Fitzgeral" + std::string("     Time:") + "         0");
}

// Each letter is switched on alone, then all together. "ans" leaves the A small because the
// comparison is exact, and FlagF and FlagFDrop each raise the same F.
TEST_F(StatusLineTest, ModeLetters) {
  struct Case {
    const char* graphics;
    bool s, c, q, f, fdrop;
    const char* shown;
  };
  for (Case k : {Case{"ANS", false, false, false, false, false, "[Ascqf-] "},
                 Case{"ans", false, false, false, false, false, "[ascqf-] "},
                 Case{"ASC", true, false, false, false, false, "[aScqf-] "},
                 Case{"ASC", false, true, false, false, false, "[asCqf-] "},
                 Case{"ASC", false, false, true, false, false, "[ascQf-] "},
                 Case{"ASC", false, false, false, true, false, "[ascqF-] "},
                 Case{"ASC", false, false, false, false, true, "[ascqF-] "},
                 Case{"ANS", true, true, true, true, true, "[ASCQF-] "}}) {
    DropInfo.Graphics = k.graphics;
    DropInfo.FlagS = k.s;
    DropInfo.FlagC = k.c;
    DropInfo.CaptureOn = k.q;
    DropInfo.FlagF = k.f;
    DropInfo.FlagFDrop = k.fdrop;
    DrawStatusLine();
    EXPECT_EQ(Flags(), k.shown);
  }
}

// Pages 7 and 20 have no layout of their own and get the default one. Texts longer than the row
// are expected cut: page 9 ends in 58 of its 61 blanks, the default in 7 of its 16.
TEST_F(StatusLineTest, RowTwoPages) {
  DropInfo.UpBytes = 1234.6;
  DropInfo.UpFiles = 3;
  DropInfo.DlBytes = 0.0;
  DropInfo.DlFiles = 0;
  DropInfo.ConfCode = "02";
  DropInfo.Security = 7;
  DropInfo.Hidden = 1;
  DropInfo.PageLength = 24;
  DropInfo.Password = "secret";
  struct Case {
    int page;
    std::string row2;
  };
  const std::vector<Case> cases = {
      {1, Location() + " Heap memory: " + Heap() + Blanks(16)},
      {2, Location() + " UL:" + Fit("1235(3)", 16) + " DL:" + Fit("0(0)", 16)},
      {3, Location() + " Next event:" + Fit("00:00 BBS Reset ", 28)},
      {4, Location() + " ConfAxx: [02 ] Securitylevel: [  7]    "},
      {9, " Hidden: Yes Lines: 24" + Blanks(58)},
      {10, " Password:" + Fit("SECRET", 30) + " Heap memory: " + Heap() + Blanks(16)},
      {16, " INCOMMING CALL!" + Blanks(24) + " Heap memory: " + Heap() + Blanks(16)},
      {7, Location() + Blanks(23) + Heap() + Blanks(7)},
      {20, Location() + Blanks(23) + Heap() + Blanks(7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Root->Session->StatusPage = uint8_t(c.page);
    DrawStatusLine();
    // Guards the table itself: an expected row of another width would be a mistake in the case,
    // not in the drawing.
    ASSERT_EQ(c.row2.size(), 80u);
    EXPECT_EQ(ScreenRow(2), c.row2);
  }
}

TEST_F(StatusLineTest, PageNineSaysNoWhenNotHidden) {
  Root->Session->StatusPage = 9;
  DropInfo.Hidden = 0;
  DropInfo.PageLength = 100;
  DrawStatusLine();
  EXPECT_EQ(ScreenRow(2), " Hidden: No  Lines:100" + Blanks(58));
}

// With a caller on the line, page 9's room after the lines names what the
// line knows of the caller's terminal.
TEST_F(StatusLineTest, PageNineNamesTheCallersTerminal) {
  pc::LinesReset();
  OpenLoopbackPort(1, 38400);
  Root->Session->StatusPage = 9;
  DropInfo.Hidden = 0;
  DropInfo.PageLength = 23;
  DrawStatusLine();
  EXPECT_EQ(ScreenRow(2), " Hidden: No  Lines: 23  Line: CP437" + Blanks(45));
  EXPECT_EQ(StatusRow2().size(), 83);
  PortClose();
  pc::LinesReset();
}

TEST_F(StatusLineTest, IncomingCallAndChatPendingBlink) {
  Root->Session->StatusPage = 16;
  DropInfo.ChatPending = 1;
  DrawStatusLine();
  // The name field covers columns 7 to 36 and the call text the first 16; every other cell must
  // keep the plain status colour.
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(ScreenAttr(col, 1), col >= 7 && col <= 36 ? kAlertAttr : kStatusAttr) << col;
    EXPECT_EQ(ScreenAttr(col, 2), col <= 16 ? kAlertAttr : kStatusAttr) << col;
  }
  EXPECT_EQ(ScreenRow(1).substr(6, 30), Fit("Ann", 30));
  EXPECT_EQ(ScreenRow(2).substr(0, 16), " INCOMMING CALL!");
  EXPECT_EQ(ScreenRow(2).substr(40, 24), " Heap memory: " + Heap());
  EXPECT_TRUE(pc::Blinking());
}

TEST_F(StatusLineTest, DrawingPutsBackWindowCursorAndAttribute) {
  pc::Window(1, 3, 80, 25);
  pc::GotoXY(11, 7);
  pc::SetTextAttr(0x4E);
  // A shape other than the normal one, to show that the draw does not put the old shape back but
  // ends with the normal cursor.
  pc::SetCursorShape(0x0607);
  DrawStatusLine();
  EXPECT_EQ(Window(), std::vector<int>({1, 3, 80, 25}));
  EXPECT_EQ(pc::WhereX(), 11);
  EXPECT_EQ(pc::WhereY(), 7);
  EXPECT_EQ(pc::TextAttr(), 0x4E);
  EXPECT_EQ(pc::CursorShape(), 0x0506);
}

TEST_F(StatusLineTest, SwitchedOffWritesNothing) {
  DropInfo.StatusLineOn = 0;
  pc::Window(1, 1, 80, 25);
  pc::GotoXY(5, 5);
  // Starts with the cursor hidden, since a draw with the status line off must still show it.
  pc::SetCursorShape(0x2607);
  DrawStatusLine();
  EXPECT_EQ(ScreenRow(1), Blanks(80));
  EXPECT_EQ(ScreenAttr(1, 1), 0x07u);
  EXPECT_EQ(Window(), std::vector<int>({1, 1, 80, 25}));
  EXPECT_EQ(pc::WhereX(), 5);
  EXPECT_EQ(pc::WhereY(), 5);
  EXPECT_EQ(pc::CursorShape(), 0x0506);
}

// From column 78, w and x take 78 and 79, y takes 80, and z then overwrites y, which leaves "wxz".
// Row 2 stays blank because nothing wraps.
TEST_F(StatusLineTest, WriteAttrTextStopsAtColumn80) {
  pc::GotoXY(78, 1);
  WriteAttrText(0x2A, "wxyz");
  EXPECT_EQ(ScreenRow(1).substr(77), "wxz");
  EXPECT_EQ(ScreenAttr(80, 1), 0x2Au);
  EXPECT_EQ(ScreenRow(2), Blanks(80));
}

TEST_F(StatusLineTest, ClearStatusRows) {
  DrawStatusLine();
  pc::GotoXY(4, 4);
  pc::SetTextAttr(0x1E);
  ClearStatusRows();
  for (int row : {1, 2}) {
    EXPECT_EQ(ScreenRow(row), Blanks(80));
    // Blanks alone would look the same in any foreground; attribute 0 at both ends of the row
    // shows that the black background was written too.
    EXPECT_EQ(ScreenAttr(1, row), 0x00u);
    EXPECT_EQ(ScreenAttr(80, row), 0x00u);
  }
  EXPECT_EQ(Window(), std::vector<int>({1, 3, 80, 25}));
  EXPECT_EQ(pc::TextAttr(), 0x1E);
}

// The rows are still on screen when the switch goes off, so clearing has to remove them and leave
// the window starting at row 1.
TEST_F(StatusLineTest, ClearStatusRowsWhenSwitchedOffKeepsTheFullWindow) {
  DrawStatusLine();
  DropInfo.StatusLineOn = 0;
  ClearStatusRows();
  EXPECT_EQ(ScreenRow(1), Blanks(80));
  EXPECT_EQ(Window(), std::vector<int>({1, 1, 80, 25}));
}

// Page 9 adds up to 9 + 3 + 7 + 3 + 61 = 83 characters; page 5 falls to the default with 40 + 23 +
// 10 + 16 = 89.
TEST_F(StatusLineTest, RowTextsBeforeTheCut) {
  Root->Session->StatusPage = 9;
  EXPECT_EQ(StatusRow2().size(), 83);
  Root->Session->StatusPage = 5;
  EXPECT_EQ(StatusRow2().size(), 89);
  EXPECT_EQ(StatusRow1().size(), 80);
}

}  // namespace

}  // namespace molvan
