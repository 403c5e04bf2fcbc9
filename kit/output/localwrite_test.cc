/*
 * Checks LocalWrite by reading back screen rows, attributes and the interpreter's state.
 * Upper-case colour codes and @CLS@ act; other markup tried here is drawn as it stands. A second
 * text continues at the cursor the first one left.
 */
#include <string>

#include "kit/console/localwrite.h"
#include "kit/output/ansi.h"
#include "kit/output/output_fixture.h"

namespace molvan {

namespace {

using LocalWriteTest = OutputTest;
using testing_support::ScreenAttr;

TEST_F(LocalWriteTest, ColourCodeSetsTheColours) {
  LocalWrite("@X07Enter local filename to view:");
  EXPECT_EQ(Row(1), "Enter local filename to view:");
  EXPECT_EQ(ScreenAttr(1, 1), 0x07u);
  LocalWrite("@X1Eok");
  // The first text fills columns 1 to 29, so "ok" starts in column 30.
  EXPECT_EQ(ScreenAttr(30, 1), 0x1Eu);
  EXPECT_EQ(pc::TextAttr(), 0x1Eu);  // left at the last code's colours
}

TEST_F(LocalWriteTest, CodesAreUpperCaseOnly) {
  LocalWrite("@x07a@cls@b");
  EXPECT_EQ(Row(1), "@x07a@cls@b");
}

TEST_F(LocalWriteTest, OtherCharactersFallBack) {
  LocalWrite("@XZZa");  // background 7, foreground 3
  EXPECT_EQ(ScreenAttr(1, 1), 0x73u);
  LocalWrite("@XC9b");  // a bright background shows without blink
  // Background C loses its bright bit 8 and leaves 4, hence 49 hex.
  EXPECT_EQ(ScreenAttr(2, 1), 0x49u);
}

TEST_F(LocalWriteTest, LoneAtIsWritten) {
  LocalWrite("@X07mail@home @");
  EXPECT_EQ(Row(1), "mail@home @");
}

TEST_F(LocalWriteTest, ClearScreen) {
  LocalWrite("@X07old");
  pc::GotoXY(1, 5);
  LocalWrite("@CLS@@X07new");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(1), "new");
}

TEST_F(LocalWriteTest, ControlCharactersActAsTheConsoleTreatsThem) {
  LocalWrite("@X07ab\bc\r\nd");
  EXPECT_EQ(Row(1), "ac");
  EXPECT_EQ(Row(2), "d");
}

TEST_F(LocalWriteTest, LeavesTheInterpreterAlone) {
  // The waiting ESC would turn "[1m" into a colour sequence if LocalWrite fed the interpreter.
  AnsiFeed('\x1b');
  LocalWrite("@X07[1m");
  EXPECT_EQ(Ansi.AnsiPending, std::string_view("\x1b"));
  EXPECT_EQ(Row(1), "[1m");
}

}  // namespace

}  // namespace molvan
