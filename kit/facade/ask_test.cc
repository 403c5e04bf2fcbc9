// The door author's prompts against a caller on a loopback line: what the
// caller sees, what the prompt returns, and a sysop's chat, the low-time
// warning and the inactivity limit in the middle of one.
#include "kit/facade/ask.h"

#include <string>

#include "kit/facade/facade_fixture.h"
#include "tests/support/testing.h"

namespace molvan {

namespace {

using facade_test::Ext;
using facade_test::FacadeTest;
using testing_support::RunToExit;
using ::testing::HasSubstr;
using ::testing::Not;

struct YesNoCase {
  const char* name;
  bool byDefault;
  const char* keys;
  bool answer;
  const char* seen;
};
void PrintTo(const YesNoCase& c, std::ostream* os) { *os << c.name; }

class AskYesNoTest : public FacadeTest, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(AskYesNoTest, Answers) {
  const YesNoCase& c = GetParam();
  CallerTypes(c.keys);
  EXPECT_EQ(AskYesNo("Add a one-liner?", c.byDefault), c.answer);
  EXPECT_EQ(Seen(), c.seen);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AskYesNoTest,
    ::testing::Values(YesNoCase{"EnterGivesNo", false, "\r", false, "Add a one-liner? (y/N) No\n"},
                      YesNoCase{"EnterGivesYes", true, "\r", true, "Add a one-liner? (Y/n) Yes\n"},
                      YesNoCase{"LowerY", false, "y", true, "Add a one-liner? (y/N) Yes\n"},
                      YesNoCase{"UpperN", true, "N", false, "Add a one-liner? (Y/n) No\n"},
                      YesNoCase{"OtherKeysWait", false, "xq 7\x1b[Ay", true, "Add a one-liner? (y/N) Yes\n"}),
    [](const ::testing::TestParamInfo<YesNoCase>& info) { return std::string(info.param.name); });

// F1 in the middle of the question: the chat runs; its end is no answer
// (GetInputKey's 13), the question shows again, and the door's paging,
// which the chat turned on, is off again.
TEST_F(FacadeTest, AChatInTheMiddleOfAQuestionIsNoAnswer) {
  Paging(false);
  SysopPresses(Ext(pc::scan::kF1));
  SysopPresses({27, 0});  // the sysop's ESC ends the chat
  CallerTypes("y");
  EXPECT_TRUE(AskYesNo("Sure?", false));
  const std::string seen = Seen();
  const size_t first = seen.find("Sure? (y/N) ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(seen.find("\nSure? (y/N) Yes\n", first + 1), std::string::npos) << seen;
  EXPECT_FALSE(Root->Session->PagingOn);
}

TEST_F(FacadeTest, AskKeyTakesOnlyTheKeysListed) {
  CallerTypes("x5s");
  EXPECT_EQ(AskKey("(P)lay, (S)cores or (Q)uit? ", "PSQ"), 'S');
  EXPECT_EQ(Seen(), "(P)lay, (S)cores or (Q)uit? S\n");
  CallerTypes("\r");
  EXPECT_EQ(AskKey("Press Enter or Q: ", "Q\r"), '\r');
  EXPECT_EQ(Seen(), "Press Enter or Q: \n");
}

struct LineCase {
  const char* name;
  LineOptions options;
  const char* keys;
  std::string answer;
  std::string seen;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class AskLineTest : public FacadeTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(AskLineTest, TakesTheLine) {
  const LineCase& c = GetParam();
  CallerTypes(c.keys);
  EXPECT_EQ(AskLine("> ", c.options), c.answer);
  EXPECT_EQ(Seen(), c.seen);
}

INSTANTIATE_TEST_SUITE_P(
    Options, AskLineTest,
    ::testing::Values(
        LineCase{"UpToItsLength", LineOptions().Length(3), "abcd\r", "abc", "> abc\n"},
        LineCase{"Backspace", LineOptions(), "ab\b\x7f" "c\r", "c", "> ab\b \b\b \bc\n"},
        LineCase{"EnterKeepsTheDefault", LineOptions().Initial("Lyon"), "\r", "Lyon", "> Lyon\n"},
        LineCase{"TheDefaultCanBeEdited", LineOptions().Initial("Lyon"), "\b\b\bondon\r", "London",
                 "> Lyon\b \b\b \b\b \bondon\n"},
        LineCase{"Mask", LineOptions().Length(8).Mask('*'), "secret\r", "secret", "> ******\n"},
        LineCase{"AllowedCharacters", LineOptions().Allowed("0123456789abcdef"), "1fxZ9\r", "1f9", "> 1f9\n"},
        // The caller's é arrives as code page 437 (0x82) and comes back UTF-8.
        LineCase{"CodePage437ComesBackUTF8", LineOptions(), "caf\x82\r", "café", "> café\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(FacadeTest, AChatInTheMiddleOfALineKeepsWhatWasTyped) {
  CallerTypes("ab");
  SysopPresses(Ext(pc::scan::kF1));
  SysopPresses({27, 0});
  CallerTypes("c\r");
  EXPECT_EQ(AskLine("Your line: ", 20), "abc");
  const std::string seen = Seen();
  const size_t first = seen.find("Your line: ab");
  ASSERT_NE(first, std::string::npos) << seen;
  EXPECT_NE(seen.find("\nYour line: abc\n", first + 1), std::string::npos) << seen;
}

// The low-time warning comes while the caller types: the kit shows the
// prompt again after it (PromptText), the line input what was typed.
TEST_F(FacadeTest, TheLowTimeWarningInTheMiddleOfALineShowsItAgain) {
  Root->Session->TimeAllowed = 200;
  CallerTypes("ab");
  Then([] { pc::AdvanceClock(60); });
  CallerTypes("c\r");
  EXPECT_EQ(AskLine("Your line: ", 20), "abc");
  const std::string seen = Seen();
  EXPECT_THAT(seen, HasSubstr("Your line: ab\nTIME IS SHORT\nYour line: abc\n"));
  EXPECT_EQ(Root->Session->PromptText, std::string_view()) << "the prompt's PromptText is put back";
}

TEST_F(FacadeTest, AskNumberAsksAgainUntilTheNumberFits) {
  CallerTypes("500\r");
  CallerTypes("-0\r");  // no "-" where the range has no negative numbers
  CallerTypes("42\r");
  EXPECT_EQ(AskNumber("Bet: ", 1, 100), 42);
  EXPECT_EQ(Seen(),
            "Bet: 500\nPlease give a number from 1 to 100.\n"
            "Bet: 0\nPlease give a number from 1 to 100.\n"
            "Bet: 42\n");
  CallerTypes("\r");
  EXPECT_EQ(AskNumber("Bet: ", -10, 10, -5), -5);
  CallerTypes("\r");
  CallerTypes("7\r");
  EXPECT_EQ(AskNumber("Bet: ", 1, 10), 7) << "an empty answer is no number";
}

TEST_F(FacadeTest, PauseEndsOnAnyKeyAndKeepsTheDoorsPaging) {
  Paging(false);
  CallerTypes("z");
  Pause();
  EXPECT_THAT(Seen(), HasSubstr("PAUSE"));
  EXPECT_FALSE(Root->Session->PagingOn);
}

// Nobody answers: the kit's inactivity limit ends the session while the
// prompt waits; the prompt never returns.
TEST_F(FacadeTest, ATimeOutInThePromptEndsTheSession) {
  bool returned = false;
  EXPECT_EQ(RunToExit([&] {
              AskYesNo("Still there?", true);
              returned = true;
            }),
            0);
  EXPECT_FALSE(returned);
  EXPECT_TRUE(Said("\xFE User timeout"));
  EXPECT_THAT(Seen(), HasSubstr("Still there? (Y/n) Bye!"));
}

}  // namespace

}  // namespace molvan
