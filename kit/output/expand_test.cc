/*
 * Checks the text scanner by what it returns: input runs through ExpandMacros, and the three parts
 * come back as plain strings, so a test sees where the output was split as well as what it says.
 * Cases that fit in one part sit in a table run by a single parameterised test. The rest need
 * their own session state: macro values, LineCount, paging, the MCI list, the cursor or the clock.
 * The fixture rebuilds the session before each test, and a test sets what differs before it
 * expands, since the scanner reads that state during the call.
 */
#include "kit/output/expand.h"

#include <string>
#include <vector>

#include "kit/output/output_fixture.h"
#include "pc/dos/system.h"

namespace molvan {

namespace {

struct Parts {
  std::string p1, p2, p3;
};

// The default is the capture form, in which DELAY does not wait and GOTOXY moves nothing. Tests of
// the live effects pass true. The parts are only returned, never drawn.
Parts Expand(const std::string& s, bool live = false) {
  Text a, b, c;
  ExpandMacros(Text(s), a, b, c, live);
  return {a.str(), b.str(), c.str()};
}

// The base SetUp must come first, as it creates the session objects and the defaults. The
// two-character name is what the width cases count from: ":A10@" on "Bo" adds eight blanks.
class ExpandTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    DropInfo.UserName = "Bo";
  }
};

struct ScanCase {
  const char* what;
  const char* graphics;
  std::string in;
  std::string out;
};

class ScanTableTest : public ExpandTest, public ::testing::WithParamInterface<ScanCase> {};

// Parts 2 and 3 must stay empty, so a table entry has to expand to no more than part 1 holds;
// longer texts need a test of their own.
TEST_P(ScanTableTest, ExpandsToOnePart) {
  const ScanCase& c = GetParam();
  DropInfo.Graphics = c.graphics;
  Parts p = Expand(c.in);
  EXPECT_EQ(p.p1, c.out) << c.what;
  EXPECT_EQ(p.p2, "");
  EXPECT_EQ(p.p3, "");
}

// A std::string, not a char pointer, so that E + "[2J" joins text.
const std::string E = "\x1b";

// In "@X1F" the first digit is the background, 1 giving 44, and the second the foreground, F
// giving 1;37. A background of 8 or more blinks: C is 8 + 4, so 41 with ;5. The byte 1 case splits
// its literal because "\x01b" would be read as a single hex escape. In "@NAME:axy@" the failed
// width comes out as text with its letter already in upper case.
INSTANTIATE_TEST_SUITE_P(
    Scanner, ScanTableTest,
    ::testing::Values(
        ScanCase{"colour code in ANSI", "ANS", "Hi @X1Fthere", "Hi " + E + "[1;37;44mthere"},
        ScanCase{"graphics compared in any case", "ans", "@X07", E + "[0;37;40m"},
        ScanCase{"colour code dropped for plain text", "ASC", "Hi @X1Fthere", "Hi there"},
        ScanCase{"lower-case x", "ANS", "@x07", E + "[0;37;40m"},
        ScanCase{"bright background blinks", "ANS", "@XC0", E + "[0;30;41;5m"},
        ScanCase{"foreground is case-sensitive", "ANS", "@X1f", E + "[1;30;44m"},
        ScanCase{"background is folded to upper case", "ANS", "@Xa7", E + "[0;37;42;5m"},
        ScanCase{"characters outside the table", "ANS", "@XZZ", E + "[1;30;47m"},
        ScanCase{"codes back to back", "ANS", "@X01@X02A", E + "[0;34;40m" + E + "[0;32;40mA"},
        ScanCase{"code cut short at the end", "ANS", "A@X1", "A" + E + "[1;30;44m"},
        ScanCase{"clear screen in ANSI", "ANS", "@CLS@", E + "[2J" + E + "[H"},
        ScanCase{"clear screen in any case", "ANS", "a@cls@b", "a" + E + "[2J" + E + "[Hb"},
        ScanCase{"clear screen for plain text", "ASC", "@CLS@", "\f"},
        ScanCase{"@CLS without its closing @", "ANS", "@CLS", "@CLS"},
        ScanCase{"unknown macro", "ANS", "@FOO@", "@FOO@"},
        ScanCase{"lone @ at the end", "ANS", "mail@", "mail@"},
        ScanCase{"@ alone", "ANS", "@", "@"},
        ScanCase{"@@ before a name", "ANS", "@@NAME@", "@Bo"},
        ScanCase{"names match by their beginning", "ANS", "@NAMES", "BoS"},
        ScanCase{"name in lower case", "ANS", "@username@!", "Bo!"},
        ScanCase{"closing @ skipped", "ANS", "<@NAME@>", "<Bo>"},
        ScanCase{"no closing @: the next character stays", "ANS", "@NAME!", "Bo!"},
        ScanCase{"cursor macros", "ASC", "@LEFT@@RIGHT@@UP@@DOWN@",
                 E + "[1D" + E + "[1C" + E + "[1A" + E + "[1B"},
        ScanCase{"ENTER", "ANS", "a@ENTER@b", "a\r\nb"},
        ScanCase{"UP after the UP... names", "ANS", "@UPX", E + "[1AX"},
        ScanCase{"PAUSEON and PAUSEOFF print nothing", "ANS", "a@PAUSEON@b@PAUSEOFF@c", "abc"},
        ScanCase{"DELAY without Live", "ANS", "a@DELAY@b", "ab"},
        ScanCase{"PAUSE without Live as written", "ANS", "a@Pause@b", "a@Pause@b"},
        ScanCase{"PAUSE cut short by the end", "ANS", "@PAUSE", "@PAUSE"},
        ScanCase{"HANGUP is no name without Live", "ANS", "@HANGUP@", "@HANGUP@"},
        ScanCase{"byte 1 gives no output", "ANS", "a\x01" "b", "ab"},
        ScanCase{"width :A pads", "ANS", "@USERNAME:A10@|", "Bo        |"},
        ScanCase{"width :a in lower case", "ANS", "@USERNAME:a4@|", "Bo  |"},
        ScanCase{"width :B right-aligns", "ANS", "@USERNAME:B10@|", "        Bo|"},
        ScanCase{"width after the closing @", "ANS", "@USERNAME@:B5@|", "   Bo|"},
        ScanCase{"width without a macro", "ANS", ":A10@", ":A10@"},
        ScanCase{"colon without a macro, then a name", "ANS", ":@NAME@", ":Bo"},
        ScanCase{"width not a number, @ found", "ANS", "@NAME:axy@", "Bo:Axy@"},
        ScanCase{"width without @ within five", "ANS", "@NAME:a123456", "Bo:a123456"},
        ScanCase{"width of five digits", "ANS", "@NAME:A00005@|", "Bo   |"},
        ScanCase{"width empty", "ANS", "@NAME:A@!", "Bo:A@!"},
        ScanCase{"width 0 with :A keeps nothing", "ANS", "@NAME:A0@|", "|"},
        ScanCase{"width smaller than the value with :B", "ANS", "@NAME:B1@|", "B|"},
        ScanCase{"ordinary text clears the macro state", "ANS", "@NAME@ :A5@", "Bo :A5@"}));

// Ten of the eleven characters survive, and they are the first ten in both forms: right alignment
// does not keep the tail of a value.
TEST_F(ExpandTest, WidthCutsALongerValue) {
  DropInfo.UserName = "Christopher";  // eleven characters
  EXPECT_EQ(Expand("@USERNAME:A10@|").p1, "Christophe|");
  EXPECT_EQ(Expand("@USERNAME:B10@|").p1, "Christophe|");
}

// The result before the bar is five characters in all, so the value's own blank counts towards the
// width and is not added to it.
TEST_F(ExpandTest, WidthPadsWho1WithItsTrailingBlank) {
  DropInfo.Who1Flag = 0;
  EXPECT_EQ(Expand("@WHO1:A5@|").p1, "NO   |");
}

// With nothing to insert, the character after the name goes whatever it is: the "@", the "Z" and
// the colon all vanish here.
TEST_F(ExpandTest, EmptyValueSkipsTheCharacterAfterTheName) {
  DropInfo.Location = "";
  EXPECT_EQ(Expand("[@LOCATION@]").p1, "[]");
  EXPECT_EQ(Expand("[@LOCATIONZ]").p1, "[]");
  EXPECT_EQ(Expand("[@LOCATION:x]").p1, "[x]");
}

// "@COMPUTER:A30@" with no computer type once printed "A30@": the colon
// went as the character after an empty value.
TEST_F(ExpandTest, AnEmptyValueIsPaddedToItsWidth) {
  DropInfo.Computer = "";
  DropInfo.Location = "";
  EXPECT_EQ(Expand("[@COMPUTER:A30@]").p1, "[" + std::string(30, ' ') + "]");
  EXPECT_EQ(Expand("[@LOCATION:b5@]").p1, "[     ]");
  EXPECT_EQ(Expand("[@LOCATION@:A3@]").p1, "[   ]");
  // Without digits this is no width, and the colon is kept as text, unlike the one before "x" in
  // the test above.
  EXPECT_EQ(Expand("[@LOCATION:A@]").p1, "[:A@]");
}

// The clear sequence stands between value and width, yet ":A4@" still pads "Bo" with two blanks.
// LineCount starts at 9 so that the change to 1 shows.
TEST_F(ExpandTest, ScreenClearSetsLineCountAndKeepsTheMacroState) {
  Root->Session->LineCount = 9;
  EXPECT_EQ(Expand("@NAME@@CLS@:A4@").p1, "Bo" + E + "[2J" + E + "[H  ");
  EXPECT_EQ(Root->Session->LineCount, 1);
  DropInfo.Graphics = "ASC";
  Root->Session->LineCount = 9;
  Expand("@cls@");
  EXPECT_EQ(Root->Session->LineCount, 1);
}

// Both macros restart the count at 0, whereas a screen clear sets it to 1.
TEST_F(ExpandTest, PagingMacrosSwitchPagingAndRestartTheCount) {
  Root->Session->LineCount = 9;
  Expand("@PAUSEON@");
  EXPECT_TRUE(Root->Session->PagingOn);
  EXPECT_EQ(Root->Session->LineCount, 0);
  Root->Session->LineCount = 9;
  Expand("@PAUSEOFF@");
  EXPECT_FALSE(Root->Session->PagingOn);
  EXPECT_EQ(Root->Session->LineCount, 0);
}

// The value contains its own macro, so a second scan would change the result.
TEST_F(ExpandTest, DataMacroValuesAreNotScannedAgain) {
  DropInfo.UserName = "@X1F@NAME@";
  EXPECT_EQ(Expand("@NAME@").p1, "@X1F@NAME@");
}

TEST_F(ExpandTest, OrdinaryCharactersFillPartOneTo254) {
  Parts p = Expand(std::string(255, 'a'));
  EXPECT_EQ(p.p1, std::string(254, 'a'));
  EXPECT_EQ(p.p2, "a");
  EXPECT_EQ(p.p3, "");
}

// 243 + 10 = 253 stays, but 244 + 10 = 254 moves on: a sequence may not bring the part to 254,
// although ordinary text may.
TEST_F(ExpandTest, ColourSequenceMovesOnWhenThePartWouldReach254) {
  // The sequence of @X07 is 10 characters.
  Parts stays = Expand(std::string(243, 'a') + "@X07");
  EXPECT_EQ(stays.p1.size(), 253u);
  EXPECT_EQ(stays.p2, "");
  Parts moves = Expand(std::string(244, 'a') + "@X07");
  EXPECT_EQ(moves.p1, std::string(244, 'a'));
  EXPECT_EQ(moves.p2, E + "[0;37;40m");
}

// A value may fill the part exactly: 224 + 30 = 254 stays and 225 + 30 = 255 moves. That is one
// character more than a colour sequence is allowed.
TEST_F(ExpandTest, MacroValueMovesOnWhenThePartWouldExceed254) {
  DropInfo.UserName = std::string_view(std::string(30, 'n'));
  Parts stays = Expand(std::string(224, 'a') + "@NAME@");
  EXPECT_EQ(stays.p1.size(), 254u);
  EXPECT_EQ(stays.p2, "");
  Parts moves = Expand(std::string(225, 'a') + "@NAME@");
  EXPECT_EQ(moves.p1, std::string(225, 'a'));
  EXPECT_EQ(moves.p2, std::string(30, 'n'));
}

// Eight values make 240 and a ninth would make 270, so parts 1 and 2 stop at 240. Part 3 has no
// successor and is filled to 255: eight values and 15 characters of the next.
TEST_F(ExpandTest, WhatDoesNotFitPartThreeIsDropped) {
  DropInfo.UserName = std::string_view(std::string(30, 'n'));
  std::string text;
  for (int i = 0; i < 42; ++i) text += "@NAME@";  // 1,260 characters of values
  Parts p = Expand(text);
  EXPECT_EQ(p.p1, std::string(240, 'n'));
  EXPECT_EQ(p.p2, std::string(240, 'n'));
  EXPECT_EQ(p.p3, std::string(255, 'n'));
}

TEST_F(ExpandTest, MciWithAnEmptyListGivesNothing) {
  EXPECT_EQ(Expand("a@MCI1@b").p1, "ab");
}

// The entries are locals linked by pointer, so the second is declared before the first, and the
// list is emptied again before they go out of scope. Number 3 lies past the end and gives nothing.
TEST_F(ExpandTest, MciEntriesCountFromOne) {
  MciEntry second{Text("two"), nullptr};
  MciEntry first{Text("one"), &second};
  *Root->MciList = &first;
  EXPECT_EQ(Expand("@MCI1@,@MCI2@,@MCI3@|").p1, "one,two,|");
  EXPECT_EQ(Expand("@MCI2:A5@|").p1, "two  |");
  *Root->MciList = nullptr;
}

TEST_F(ExpandTest, MciNotFoundKeepsAColonForWidth) {
  // No entry 4 and LastLength 0: the colon after the digit starts a width.
  EXPECT_EQ(Expand("@MCI4:A3@|").p1, "   |");
}

TEST_F(ExpandTest, ScannerBlockComesFromTheHeapAndGoesBack) {
  long before = pc::MemAvail();
  Expand("@NAME@ and text");
  EXPECT_EQ(pc::MemAvail(), before);
}

// Column comes first in the macro, then row. The cursor is still at 10,5 afterwards because "AB"
// was returned and not drawn.
TEST_F(ExpandTest, GotoXYPrintsTheCursorMoveAtOnce) {
  Parts p = Expand("A@GOTOXY:10,5@B", true);
  EXPECT_EQ(p.p1, "AB");
  // The move reached the local screen through Print before the parts did.
  EXPECT_EQ(pc::WhereX(), 10);
  EXPECT_EQ(pc::WhereY(), 5);
}

TEST_F(ExpandTest, GotoXYReadsUpToTwoCharactersEach) {
  Parts p = Expand("@GOTOXY:7,12@x", true);
  EXPECT_EQ(p.p1, "x");
  EXPECT_EQ(pc::WhereX(), 7);
  EXPECT_EQ(pc::WhereY(), 12);
}

// The call without live comes first and must leave the hundredths at 0, so the 10 seen afterwards
// comes from the live call alone.
TEST_F(ExpandTest, DelayWaitsOnlyWhenLive) {
  pc::DateTime t{2024, 5, 6, 1, 10, 0, 0, 0};
  pc::SetClock(t, false);
  Expand("@DELAY@", false);
  EXPECT_EQ(pc::Now().hundredths, 0);
  Expand("@DELAY@", true);
  EXPECT_EQ(pc::Now().hundredths, 10);
  pc::ResetClock();
}

}  // namespace

}  // namespace molvan
