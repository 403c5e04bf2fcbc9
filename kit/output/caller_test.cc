// What the caller receives: the output routing over a FOSSIL port wired to
// a loopback line.
#include <string>

#include "kit/output/expand.h"
#include "kit/output/output.h"
#include "kit/output/output_fixture.h"
#include "kit/output/pieces.h"
#include "kit/serial/port.h"
#include "pc/dos/system.h"
#include "pc/line/loopback.h"
#include "tests/support/loopback_port.h"

namespace molvan {

namespace {

const std::string E = "\x1b";

using CallerTest = CallerOutputTest;

TEST_F(CallerTest, PrintLineSendsTheLiveExpansionAndOneLineEnd) {
  DropInfo.UserName = "Bo";
  PrintLine("@X0EHi @NAME@");
  // The code's digits are background then foreground: 0 gives 40, and E is 14 = 8 + 6, so bold (1)
  // and PC colour 6, which ANSI numbers 33.
  EXPECT_EQ(Sent(), E + "[1;33;40mHi Bo\r\n");
}

TEST_F(CallerTest, PlainCallerGetsNoColours) {
  DropInfo.Graphics = "ASC";
  PrintLine("@X0EHi@CLS@");
  // Without ANSI the colour code vanishes, while the clear macro still reaches the caller as a
  // form feed.
  EXPECT_EQ(Sent(), "Hi\f\r\n");
}

TEST_F(CallerTest, EmptyLineIsOnlyTheLineEnd) {
  PrintLine("");
  EXPECT_EQ(Sent(), "\r\n");
}

TEST_F(CallerTest, LongExpansionArrivesWholeWithOneLineEnd) {
  PrintLine(Text(std::string(255, 'a')));
  EXPECT_EQ(Sent(), std::string(255, 'a') + "\r\n");
}

TEST_F(CallerTest, CaptureDoesNotChangeWhatTheCallerGets) {
  const char* text = "@X1Fa@GOTOXY:3,4@b@CLS@c";
  PrintLine(text);
  const std::string without = Sent();
  StartCapture();
  PrintLine(text);
  EXPECT_EQ(Sent(), without);
  EXPECT_EQ(without, E + "[4;3H" + E + "[1;37;44mab" + E + "[1;37;44m" + E + "[2J" + E + "[Hc\r\n");
}

// The caller's terminal paints a cleared screen in the colours it has:
// the clear sets the colour in force first, the PC's light grey on black
// before any, so that a terminal with a white background is cleared black.
TEST_F(CallerTest, AClearPaintsTheScreenInTheColourInForce) {
  PrintLine("@CLS@Hi");
  EXPECT_EQ(Sent(), E + "[0;37;40m" + E + "[2J" + E + "[HHi\r\n");
  EXPECT_EQ(Row(1), "Hi");
  PrintLine("@X1E@CLS@Ho");
  EXPECT_EQ(Sent(), E + "[1;33;44m" + E + "[1;33;44m" + E + "[2J" + E + "[HHo\r\n");
  EXPECT_EQ(Row(1), "Ho");
  PrintLine("@X07x");
  PrintLine("@CLS@");
  EXPECT_EQ(Sent(), E + "[0;37;40mx\r\n" + E + "[0;37;40m" + E + "[2J" + E + "[H\r\n");
}

TEST_F(CallerTest, RawTextUnchanged) {
  PrintRaw(Text("@X1F" + E + "[1m"));
  PrintRawLine("x@NAME@");
  EXPECT_EQ(Sent(), "@X1F" + E + "[1mx@NAME@\r\n");
}

TEST_F(CallerTest, LocalModeSendsNothing) {
  DropInfo.LocalMode = 1;
  PrintLine("@X0Eline");
  Print("text");
  PrintRaw("raw");
  PrintRawLine("rawline");
  PrintLinePieces({LiteralPiece("lit")});
  EXPECT_EQ(Sent(), "");
  // The caller's silence must not come from skipped output: the local screen still draws the line.
  EXPECT_EQ(Row(1), "line");
}

TEST_F(CallerTest, PageEndPromptFollowsTheLineOnEverySink) {
  // The line is complete on every sink before the page-end prompt starts.
  SetString(72, "More?");
  StartCapture();
  Root->Session->PagingOn = true;
  DropInfo.PageLength = 1;
  // The answer is queued first because PrintLine itself runs the prompt and reads the key before
  // returning.
  pc::LoopbackSend(loop, "y\r");
  PrintLine("first");
  EXPECT_EQ(Sent(), "first\r\nMore? y" + E + "[78D" + std::string(78, ' ') + E + "[78D");
  EXPECT_EQ(Captured(), "first\r\nMore? y" + E + "[78D" + std::string(78, ' ') + E + "[78D");
}

TEST_F(CallerTest, LiteralPiecesReachTheCallerAsStored) {
  PrintLinePieces({MarkupPiece("@X0E"), LiteralPiece("@X1F" + E + "[2J@NAME@"), MarkupPiece("@X07!")});
  // In the literal piece the codes and macro stay as text and ESC becomes "?", so stored text
  // cannot clear the caller's screen.
  EXPECT_EQ(Sent(), E + "[1;33;40m@X1F?[2J@NAME@" + E + "[0;37;40m!\r\n");
}

TEST_F(CallerTest, HangUpOnlyWhenLive) {
  pc::SetClock(pc::DateTime{2024, 5, 6, 1, 10, 0, 0, 0}, false);  // delays pass at once
  Text a, b, c;
  ExpandMacros("@HANGUP@", a, b, c, false);
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 0);
  EXPECT_EQ(a, std::string_view("@HANGUP@"));
  ExpandMacros("@HANGUP@", a, b, c, true);
  EXPECT_GE(pc::LoopbackDtrDrops(loop), 1);
  EXPECT_EQ(a, std::string_view(""));
  // The set clock outlives this test unless it is put back.
  pc::ResetClock();
}

TEST_F(CallerTest, CursorMovesReachTheCallerInAnyMode) {
  DropInfo.Graphics = "ASC";
  CursorLeft(78);
  CursorTo(10, 5);
  Print("@LEFT@");
  // CursorTo takes column then row, the sequence row then column; @LEFT@ without a count moves
  // one.
  EXPECT_EQ(Sent(), E + "[78D" + E + "[5;10H" + E + "[1D");
}

}  // namespace

}  // namespace molvan
