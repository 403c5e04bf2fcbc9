// The sysop keys: the tables of the two key handlers and their actions.
#include "kit/input/chatkey.h"
#include "kit/input/getkey.h"
#include "kit/input/inputkey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kit/console/statusline.h"
#include "kit/core/session.h"
#include "kit/input/input_fixture.h"
#include "kit/input/prompts.h"
#include "kit/output/output.h"
#include "pc/video/console.h"

namespace molvan {

namespace input_test {
namespace {

using testing_support::RunToExit;

// Feeds key sequences to GetInputKey and ChatKey and checks both the returned character and the
// state the key leaves behind. KeysTest sets known starting values, the parameterized suites run
// one KeyCase or EndCase row each against them, and keys that end the session go through
// RunToExit, since the handler does not return from them. The separate tests at the end cover what
// one key press cannot show: limits, toggling back, cycling and the prompt around the key. Keys
// must be typed before the handler is called, because it reads them from the queue.
bool BoardFileExists(const char* name) {
  return std::filesystem::exists(std::string(NodeConfig.SystemPath.view()) + "/" + name);
}

class KeysTest : public InputTest {
 protected:
  // The values differ from what the rows expect, so a check cannot pass on the starting state:
  // page 5 is neither 1, 10 nor 17, and LineCount 9 is not the 1 a letter leaves. Macros 0 and 19
  // are the two ends of the scan code run that shares one row.
  void SetUp() override {
    InputTest::SetUp();
    NodeConfig.SysopMacros[0] = "MACRO 1";
    NodeConfig.SysopMacros[19] = "MACRO 20";
    DropInfo.ChatPending = 1;
    Root->Session->StatusPage = 5;
    Root->Session->LineCount = 9;
  }
};

// One key press and its outcome: keys are queued first, result is what the handler must return,
// and after is evaluated only once it has returned.
struct KeyCase {
  const char* name;
  std::vector<Key> keys;
  char result;
  std::function<bool()> after;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; }

// Takes a by value and appends b to that copy, so calls nest for sequences of three parts, as the
// Alt-V rows do.
std::vector<Key> Then(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

SessionState& S() { return *Root->Session; }
// SetUp leaves ChatPending at 1, so 0 here proves that the chat took the request; PagingOn is what
// its end leaves set.
bool ChatRan() { return DropInfo.ChatPending == 0 && S().PagingOn; }

class GetInputKeyTest : public KeysTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GetInputKeyTest, Key) {
  const KeyCase& c = GetParam();
  Type(c.keys);
  EXPECT_EQ(GetInputKey(), c.result);
  EXPECT_TRUE(c.after());
}

// Follows a key after which GetInputKey goes on waiting. Getting 'x' back shows that the sysop key
// itself returned nothing.
const std::vector<Key> kX = Chars("x");

// The chat rows need a second key to end the chat (F1 or Esc) and then give 13. In the Alt-V row
// "NOFILE" and Enter answer the file name question and "z" the pause prompt. PgUp and PgDn land
// 300 seconds either side of 36000. Scan codes 1 and 15 have no action and come back as
// characters, while 7 and 27 give 0, just as a typed bell or local Esc does.
INSTANTIATE_TEST_SUITE_P(
    Table, GetInputKeyTest,
    ::testing::Values(
        KeyCase{"Up", {Ext(kUp)}, 0, [] { return ArrowFlags == kArrowUp; }},
        KeyCase{"Down", {Ext(kDown)}, 0, [] { return ArrowFlags == kArrowDown; }},
        KeyCase{"Left", {Ext(kLeft)}, 0, [] { return ArrowFlags == kArrowLeft; }},
        KeyCase{"Right", {Ext(kRight)}, 0, [] { return ArrowFlags == kArrowRight; }},
        KeyCase{"F1", {Ext(kF1), Ext(kF1)}, 13, ChatRan},
        KeyCase{"F2", {Ext(kF2), Ext(kF1)}, 13, ChatRan},
        KeyCase{"F3", Then({Ext(kF3)}, Chars("\x1b")), 13, ChatRan},
        KeyCase{"F10", Then({Ext(kF10)}, kX), 'x', [] { return DropInfo.StatusLineOn == 1; }},
        KeyCase{"AltA", Then({Ext(kAltA)}, kX), 'x', [] { return DropInfo.Graphics == "ASC"; }},
        KeyCase{"AltI", Then({Ext(kAltI)}, kX), 'x', [] { return S().StatusPage == 17; }},
        KeyCase{"AltM", Then({Ext(kAltM)}, kX), 'x',
                [] { return S().ScreenRows == 50 && pc::ScreenRows() == 50; }},
        KeyCase{"AltC", Then({Ext(kAltC)}, kX), 'x', [] { return DropInfo.FlagC == 1; }},
        KeyCase{"F7", Then({Ext(kF7)}, kX), 'x', [] { return DropInfo.FlagC == 1; }},
        KeyCase{"AltV", Then(Then({Ext(kAltV)}, Chars("NOFILE\r")), Chars("z")), 0,
                [] { return S().PagingOn && InputTest::Row(1) == "VIEWING"; }},
        KeyCase{"PgUp", {Ext(kPgUp)}, 0, [] { return S().TimeAllowed == 36300; }},
        KeyCase{"PgDn", {Ext(kPgDn)}, 0, [] { return S().TimeAllowed == 35700; }},
        KeyCase{"AltF", Then({Ext(kAltF)}, kX), 'x', [] { return DropInfo.FlagF == 1; }},
        KeyCase{"AltG", Then({Ext(kAltG)}, kX), 'x', [] { return S().SkipDisplays; }},
        KeyCase{"AltLWithoutUserSession", {Ext(kAltL)}, 0, [] { return !BoardFileExists("BLACKLIS.TXT"); }},
        KeyCase{"AltQ", Then({Ext(kAltQ)}, kX), 'x',
                [] { return DropInfo.CaptureOn == 1 && BoardFileExists("MOLCAP.1"); }},
        KeyCase{"ShiftF1", {Ext(kShiftF1)}, 0, [] { return InputTest::Row(1) == "MACRO 1"; }},
        KeyCase{"CtrlF10", {Ext(kCtrlF10)}, 0, [] { return InputTest::Row(1) == "MACRO 20"; }},
        KeyCase{"Alt1", Then({Ext(kAlt1)}, kX), 'x', [] { return S().StatusPage == 1; }},
        KeyCase{"Alt0", Then({Ext(kAlt0)}, kX), 'x', [] { return S().StatusPage == 10; }},
        KeyCase{"ShiftTabComesBack", {Ext(15)}, 15, [] { return true; }},
        KeyCase{"Scan1ComesBack", {Ext(1)}, 1, [] { return true; }},
        KeyCase{"Scan7IsBell", {Ext(7)}, 0, [] { return true; }},
        KeyCase{"Scan27IsEsc", {Ext(27)}, 0, [] { return true; }},
        KeyCase{"AltSNotHere", {Ext(kAltS)}, 0, [] { return DropInfo.FlagS == 0; }},
        KeyCase{"F4Unknown", {Ext(kF4)}, 0, [] { return true; }},
        KeyCase{"Letter", Chars("a"), 'a', [] { return S().LineCount == 1; }},
        KeyCase{"Enter", Chars("\r"), 13, [] { return true; }},
        KeyCase{"LocalEsc", Chars("\x1b"), 0, [] { return true; }},
        KeyCase{"Bell", Chars("\x07"), 0, [] { return true; }}),
    CaseName);

class ChatKeyTest : public KeysTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ChatKeyTest, Key) {
  const KeyCase& c = GetParam();
  Type(c.keys);
  EXPECT_EQ(ChatKey(), c.result);
  EXPECT_TRUE(c.after());
}

// No row needs a trailing "x": ChatKey returns 0 after an action instead of waiting for another
// key. F1 gives 27 and leaves ChatPending alone. The NotHere rows check that the starting value
// survived, and Esc, bell and backspace reach the caller unchanged, unlike in GetInputKey, where
// Esc and bell become 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ChatKeyTest,
    ::testing::Values(
        KeyCase{"F1Ends", {Ext(kF1)}, 27, [] { return DropInfo.ChatPending == 1; }},
        KeyCase{"F10", {Ext(kF10)}, 0, [] { return DropInfo.StatusLineOn == 1; }},
        KeyCase{"AltA", {Ext(kAltA)}, 0, [] { return DropInfo.Graphics == "ASC"; }},
        KeyCase{"AltC", {Ext(kAltC)}, 0, [] { return DropInfo.FlagC == 1; }},
        KeyCase{"AltF", {Ext(kAltF)}, 0, [] { return DropInfo.FlagF == 1; }},
        KeyCase{"AltS", {Ext(kAltS)}, 0, [] { return DropInfo.FlagS == 1; }},
        KeyCase{"AltQ", {Ext(kAltQ)}, 0, [] { return DropInfo.CaptureOn == 1; }},
        KeyCase{"Alt1", {Ext(kAlt1)}, 0, [] { return S().StatusPage == 1; }},
        KeyCase{"Alt0", {Ext(kAlt0)}, 0, [] { return S().StatusPage == 10; }},
        KeyCase{"AltV", Then(Then({Ext(kAltV)}, Chars("NOFILE\r")), Chars("z")), 0,
                [] { return S().PagingOn && InputTest::Row(1) == "VIEWING"; }},
        KeyCase{"PgUp", {Ext(kPgUp)}, 0, [] { return S().TimeAllowed == 36300; }},
        KeyCase{"PgDn", {Ext(kPgDn)}, 0, [] { return S().TimeAllowed == 35700; }},
        KeyCase{"ShiftF1", {Ext(kShiftF1)}, 0, [] { return InputTest::Row(1) == "MACRO 1"; }},
        KeyCase{"CtrlF10", {Ext(kCtrlF10)}, 0, [] { return InputTest::Row(1) == "MACRO 20"; }},
        // Keys of the prompt handler that do nothing here.
        KeyCase{"UpNotHere", {Ext(kUp)}, 0, [] { return ArrowFlags == 0; }},
        KeyCase{"F2NotHere", {Ext(kF2)}, 0, [] { return DropInfo.ChatPending == 1; }},
        KeyCase{"F3NotHere", {Ext(kF3)}, 0, [] { return DropInfo.ChatPending == 1; }},
        KeyCase{"F7NotHere", {Ext(kF7)}, 0, [] { return DropInfo.FlagC == 0; }},
        KeyCase{"AltINotHere", {Ext(kAltI)}, 0, [] { return S().StatusPage == 5; }},
        KeyCase{"AltMNotHere", {Ext(kAltM)}, 0, [] { return S().ScreenRows == 25; }},
        KeyCase{"AltGNotHere", {Ext(kAltG)}, 0, [] { return !S().SkipDisplays; }},
        KeyCase{"ShiftTabIsZero", {Ext(15)}, 0, [] { return true; }},
        KeyCase{"Letter", Chars("a"), 'a', [] { return S().LineCount == 1; }},
        KeyCase{"EscComesBack", Chars("\x1b"), 27, [] { return true; }},
        KeyCase{"BellComesBack", Chars("\x07"), 7, [] { return true; }},
        KeyCase{"Backspace", Chars("\b"), 8, [] { return true; }}),
    CaseName);

// A key that ends the session: chatKey picks the handler, code is the exit code and reason the
// text expected after the "\xFE " mark. userSession is true in the Alt-L rows because without it
// Alt-L just returns 0.
struct EndCase {
  const char* name;
  bool chatKey;
  uint8_t scan;
  bool userSession;
  int code;
  const char* reason;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class SessionEndKeyTest : public KeysTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SessionEndKeyTest, Ends) {
  const EndCase& c = GetParam();
  S().UserSession = c.userSession;
  // Less than one PgDn step: 250 - 300 is below zero, so the PgDn rows run out of time on a single
  // press.
  S().TimeAllowed = 250;
  Type(Ext(c.scan));
  EXPECT_EQ(RunToExit([&] { c.chatKey ? ChatKey() : GetInputKey(); }), c.code);
  EXPECT_TRUE(Said(std::string("\xFE ") + c.reason));
  // Checked in both directions: Alt-L must create the file and no other ending key may.
  EXPECT_EQ(BoardFileExists("BLACKLIS.TXT"), c.scan == kAltL);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionEndKeyTest,
    ::testing::Values(EndCase{"InputAltH", false, kAltH, false, 0, "Sysop hangup."},
                      EndCase{"InputAltX", false, kAltX, false, 100, "Sysop exit."},
                      EndCase{"InputAltL", false, kAltL, true, 0, "User lockout."},
                      EndCase{"InputPgDn", false, kPgDn, false, 0, "Usertime expired"},
                      EndCase{"ChatAltH", true, kAltH, false, 0, "Sysop hangup."},
                      EndCase{"ChatAltX", true, kAltX, false, 100, "Sysop exit."},
                      EndCase{"ChatAltL", true, kAltL, true, 0, "User lockout."},
                      EndCase{"ChatPgDn", true, kPgDn, false, 0, "Usertime expired"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The layout a door reads: flag n in bit n - 1; up sets flags 1 and 6,
// down 2 and 5, left 3 and 7, right 4 and 8.
TEST(ArrowFlagsTest, EachDirectionSetsItsTwoFlags) {
  // Flag n is bit n - 1, so flags(1, 6) is 0x01 | 0x20 = 0x21 and flags(4, 8) is 0x08 | 0x80 =
  // 0x88.
  auto flags = [](int a, int b) { return uint8_t(1 << (a - 1) | 1 << (b - 1)); };
  EXPECT_EQ(kArrowUp, flags(1, 6));
  EXPECT_EQ(kArrowDown, flags(2, 5));
  EXPECT_EQ(kArrowLeft, flags(3, 7));
  EXPECT_EQ(kArrowRight, flags(4, 8));
  EXPECT_EQ(kArrowFlagUp1 | kArrowFlagDown1 | kArrowFlagLeft1 | kArrowFlagRight1, 0x0F);
}

TEST_F(KeysTest, LockoutWritesTheCallerToTheBlacklist) {
  S().UserSession = true;
  Type(Ext(kAltL));
  EXPECT_EQ(RunToExit([] { GetInputKey(); }), 0);
  // Compares the whole file, so a second entry or a missing line end would fail too.
  EXPECT_EQ(dir.read("BLACKLIS.TXT"), "Ann Caller\r\n");
}

TEST_F(KeysTest, PgUpStopsAtTheLargestTime) {
  // Both handlers are run because each has its own key table. 2147483400 + 300 would pass the
  // 32-bit maximum by 53, so the time must stop at 2147483647 rather than wrap to a negative
  // value.
  for (bool chat : {false, true}) {
    S().TimeAllowed = 2147483400;
    Type(Ext(kPgUp));
    chat ? ChatKey() : GetInputKey();
    EXPECT_EQ(S().TimeAllowed, 2147483647);
  }
  S().TimeAllowed = 2147483347;  // the last value that still grows by 300
  Type(Ext(kPgUp));
  GetInputKey();
  EXPECT_EQ(S().TimeAllowed, 2147483647);
}

TEST_F(KeysTest, PgDnBelowThreeMinutesWarnsAtOnce) {
  // 400 - 300 leaves 100 seconds: under the 180 of three minutes, yet above zero, so the key warns
  // and returns instead of ending the session.
  S().TimeAllowed = 400;
  Type(Ext(kPgDn));
  EXPECT_EQ(GetInputKey(), 0);
  EXPECT_EQ(int32_t(DropInfo.SecondsLeft), 100);
  EXPECT_TRUE(S().TimeWarned);
  EXPECT_EQ(Row(2), "TIME IS SHORT");
}

TEST_F(KeysTest, F10TwiceLeavesTheScreenAndTheCursor) {
  DropInfo.StatusLineOn = 1;
  S().StatusPage = 1;
  // Keeps screen rows 1 and 2 out of the output window for the status line.
  pc::Window(1, 3, 80, 25);
  CheckTimeLeft();  // the minutes shown stay the same
  DrawStatusLine();
  PrintLine("first line");
  Print("second");
  // A copy is needed, as the handler redraws this same memory. 4000 bytes are 25 rows of 80 cells,
  // two bytes each.
  std::vector<uint8_t> before(pc::VideoMemory(), pc::VideoMemory() + 4000);
  int col, row;
  pc::ScreenCursor(col, row);
  // The first F10 switches the line off, the second on again, and "x" makes GetInputKey return.
  Type(Then({Ext(kF10), Ext(kF10)}, kX));
  EXPECT_EQ(GetInputKey(), 'x');
  std::vector<uint8_t> after(pc::VideoMemory(), pc::VideoMemory() + 4000);
  // Stops at the first differing byte and names its cell: byte 322 is row 322 / 160 + 1 = 3,
  // column 2 / 2 + 1 = 2.
  for (size_t i = 0; i < before.size(); ++i)
    ASSERT_EQ(after[i], before[i]) << "row " << i / 160 + 1 << " column " << i % 160 / 2 + 1;
  int col2, row2;
  pc::ScreenCursor(col2, row2);
  EXPECT_EQ(col2, col);
  EXPECT_EQ(row2, row);
}

TEST_F(KeysTest, F10MovesTheWindowAndKeepsTheCursorOnTheScreen) {
  DropInfo.StatusLineOn = 1;
  pc::Window(1, 3, 80, 25);
  // Window row 4 of a window starting at row 3 is screen row 3 + 4 - 1 = 6. Once F10 moves the
  // window's top to row 1, the cursor must still be on screen row 6.
  pc::GotoXY(5, 4);  // screen row 6
  Type(Then({Ext(kF10)}, kX));
  GetInputKey();
  int x1, y1, x2, y2;
  pc::WindowRect(x1, y1, x2, y2);
  EXPECT_EQ(y1, 1);
  EXPECT_EQ(Row(1), "");
  int col, row;
  pc::ScreenCursor(col, row);
  EXPECT_EQ(col, 5);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(S().LineCount, 0);
}

TEST_F(KeysTest, AltICyclesThroughTheInformationPages) {
  std::vector<int> pages;
  for (int i = 0; i < 14; ++i) {
    Type(Then({Ext(kAltI)}, kX));
    GetInputKey();
    pages.push_back(S().StatusPage);
  }
  // From page 5 the first press goes to 17. After 22 comes 1, and from 1 the next is 18, so 17
  // does not come up again in the cycle; fourteen presses pass the wrap twice.
  EXPECT_EQ(pages, (std::vector<int>{17, 18, 19, 20, 21, 22, 1, 18, 19, 20, 21, 22, 1, 18}));
}

TEST_F(KeysTest, AltQTwiceAppendsToTheFirstTranscript) {
  Type(Then({Ext(kAltQ)}, kX));
  GetInputKey();
  PrintLine("first session part");
  Type(Then({Ext(kAltQ)}, kX));
  GetInputKey();
  EXPECT_EQ(DropInfo.CaptureOn, 0);
  EXPECT_EQ(FileOpenMode, kModeReadWriteShared);
  PrintLine("not captured");
  Type(Then({Ext(kAltQ)}, kX));
  GetInputKey();
  PrintLine("second part");
  // Switches the capture off once more before the file is read. The expected text lacks "not
  // captured" and holds both parts, so the third press reopened MOLCAP.1 and kept its contents.
  Type(Then({Ext(kAltQ)}, kX));
  GetInputKey();
  EXPECT_EQ(dir.read("MOLCAP.1"), "first session part\r\nsecond part\r\n");
}

TEST_F(KeysTest, F1AtAPromptAnswersItAfterTheChat) {
  Type(Chars("a"));
  Type({Ext(kF1), Ext(kF1)});
  // No Enter is typed: the first F1 opens the chat, the second ends it, and the 13 that
  // GetInputKey then returns completes the line with the "a" already entered.
  EXPECT_EQ(InputLine(2).str(), "a");
  EXPECT_TRUE(S().PagingOn);  // the chat's end
}

}  // namespace
}  // namespace input_test

}  // namespace molvan
