#include "kit/input/prompts.h"

#include <ostream>
#include <string>

#include "kit/output/output.h"
#include "kit/output/output_fixture.h"
#include "kit/serial/port.h"
#include "pc/keyboard/scancodes.h"
#include "pc/line/loopback.h"
#include "tests/support/loopback_port.h"

namespace molvan {

namespace {

class PromptTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    SetString(71, "@X0EPress any key");
    SetString(72, "More (Y/n/ns)?");
  }
};

const std::string E = "\x1b";

TEST_F(PromptTest, MoreAnswers) {
  struct Case {
    const char* keys;
    bool pagingAfter;
    bool stopAfter;
  } cases[] = {
      {"ns\r", false, false}, {"Ns\r", false, false}, {"NS\r", false, false},
      {"n\r", true, true},    {"N\r", true, true},    {"NO\r", true, false},
      {"Y\r", true, false},   {"\r", true, false},    {"nsx\r", false, false},
  };
  for (const Case& c : cases) {
    Root->Session->PagingOn = true;
    Root->Session->StopDisplay = false;
    PushKeys(c.keys);
    MorePrompt();
    EXPECT_EQ(Root->Session->PagingOn, c.pagingAfter) << c.keys;
    EXPECT_EQ(Root->Session->StopDisplay, c.stopAfter) << c.keys;
    EXPECT_FALSE(pc::KeyPressed()) << c.keys;
  }
}

TEST_F(PromptTest, MorePromptIsErasedFromItsRow) {
  StartCapture();
  pc::GotoXY(1, 4);
  PushKeys("y\r");
  MorePrompt();
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 4);
  EXPECT_EQ(Captured(), "More (Y/n/ns)? y" + E + "[78D" + std::string(78, ' ') + E + "[78D");
}

TEST_F(PromptTest, InputLineKeepsUpToItsLengthAndEchoesRaw) {
  StartCapture();
  PushKeys("abc\b\r");
  EXPECT_EQ(InputLine(2), std::string_view("a"));
  // c is neither kept nor echoed; the backspace erases b.
  EXPECT_EQ(Captured(), "ab\b \b");
  EXPECT_EQ(Row(1), "a");
}

TEST_F(PromptTest, BackspaceAsFirstKeyEchoesNothing) {
  StartCapture();
  PushKeys("\b\bx\r");
  EXPECT_EQ(InputLine(2), std::string_view("x"));
  EXPECT_EQ(Captured(), "x");
}

// Most terminals send DEL (127) for the Backspace key; no other control
// character reaches the typed answer or is echoed.
struct TypedCase {
  const char* name;
  std::string keys;
  std::string answer;
  std::string echo;
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class InputLineTypingTest : public PromptTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(InputLineTypingTest, Keeps) {
  const TypedCase& c = GetParam();
  StartCapture();
  PushKeys(c.keys + "\r");
  EXPECT_EQ(InputLine(2).str(), c.answer);
  EXPECT_EQ(Captured(), c.echo);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, InputLineTypingTest,
    ::testing::Values(TypedCase{"DelErasesLikeBackspace", "ab\x7f" "d", "ad", "ab\b \bd"},
                      TypedCase{"DelAsFirstKeyEchoesNothing", "\x7fx", "x", "x"},
                      TypedCase{"TabBellAndOtherControlsDropped", "\t\x07n\x01\x1a\x1fs", "ns", "ns"},
                      TypedCase{"DroppedKeysTakeNoPlace", "\tn\x0bs", "ns", "ns"},
                      TypedCase{"CodePageCharactersKept", "\x94\xC4", "\x94\xC4", "\x94\xC4"}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

TEST_F(PromptTest, ConsumedKeysAreIgnored) {
  // A cursor key on the local keyboard reaches the line as 0.
  pc::KeyboardPush(0, pc::scan::kUp);
  PushKeys("q\r");
  EXPECT_EQ(InputLine(2), std::string_view("q"));
}

TEST_F(PromptTest, InputLineSetsLineCount) {
  Root->Session->LineCount = 17;
  PushKeys("\r");
  InputLine(2);
  EXPECT_EQ(Root->Session->LineCount, 1);
}

TEST_F(PromptTest, PauseEndsOnAnyKey) {
  StartCapture();
  pc::KeyboardPush(0, pc::scan::kLeft);  // a cursor key, which the key reader turns into 0
  pc::KeyboardPush('z');
  PausePrompt();
  EXPECT_TRUE(pc::KeyPressed());  // z is still there
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Captured(), "Press any key " + E + "[78D" + std::string(78, ' ') + E + "[78D");
  pc::KeyboardClear();
}

// Regression: a pause in the prompt's own text gave the prompt again and
// again, until the kit's heap ran out.
TEST_F(PromptTest, APauseInThePromptsOwnTextDoesNotPauseAgain) {
  for (const char* prompt : {"Press@PAUSE@ a key", "Press\x01 a key"}) {
    SetString(71, prompt);
    PushKeys("k");
    PausePrompt();
    EXPECT_FALSE(pc::KeyPressed()) << "one key ends the one prompt";
  }
}

TEST_F(PromptTest, PauseMacroInALiveText) {
  PushKeys("k");
  PrintLine("one@PAUSE@two");
  EXPECT_FALSE(pc::KeyPressed());
  EXPECT_EQ(Row(1), "onetwo");
}

TEST_F(PromptTest, LongPromptIsErasedOnlyOver78Columns) {
  SetString(71, std::string(78, 'p').c_str());
  pc::GotoXY(1, 3);
  PushKeys("k");
  PausePrompt();
  // 78 characters and the blank: the eraser goes back 78 columns, so the
  // prompt's first character stays.
  EXPECT_EQ(Row(3), "p");
  EXPECT_EQ(pc::WhereX(), 2);
  EXPECT_EQ(pc::WhereY(), 3);
}

TEST_F(PromptTest, ErasePromptCursorMoves) {
  StartCapture();
  pc::GotoXY(20, 2);
  ErasePrompt(5);
  EXPECT_EQ(pc::WhereX(), 15);
  EXPECT_EQ(Captured(), E + "[5D     " + E + "[5D");
}

// The prompts as the caller meets them, over a FOSSIL port wired to a
// loopback line.
using PromptCallerTest = CallerOutputTest;

TEST_F(PromptCallerTest, CallerKeysAtThePrompt) {
  SetString(72, "More?");
  Root->Session->PagingOn = true;
  // A cursor key from the caller is ignored; the answer is ns.
  pc::LoopbackSend(loop, E + "[Bns\r");
  MorePrompt();
  EXPECT_FALSE(Root->Session->PagingOn);
  EXPECT_EQ(Sent(), "More? ns" + E + "[78D" + std::string(78, ' ') + E + "[78D");
}

TEST_F(PromptCallerTest, BackspaceEchoInInputLine) {
  pc::LoopbackSend(loop, "abc\b\r");
  EXPECT_EQ(InputLine(2), std::string_view("a"));
  EXPECT_EQ(Sent(), "ab\b \b");
}

}  // namespace

}  // namespace molvan
