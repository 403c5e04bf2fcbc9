// Line chat: the shared line, its wrap, backspace, the replacements, the
// display files, and typed text that stays text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kit/core/session.h"
#include "kit/input/chat.h"
#include "kit/input/input_fixture.h"
#include "kit/input/linechat.h"

namespace molvan {

namespace input_test {
namespace {

// Leaves eight columns before the wrap limit of 78, so a blank and seven more characters just fill
// the line.
const std::string A70(70, 'a');

// LineChat loops until an end key arrives, so every test queues all its keys, the ending one
// included, before it starts the chat.
class LineChatTest : public InputTest {
 protected:
  // The sysop types, then F1 ends the chat.
  void Chat(const std::string& typed, int kind = 1) {
    Type(typed);
    Type(Ext(kF1));
    LineChat(kind);
  }
  // Call this before Chat: LineChat reads the file once, at its start.
  void Config(const std::vector<std::string>& lines) { WriteFile("WORDWRAP.CFG", lines); }
};

// The pattern and substitute are those expected in the table's first entry only; later entries are
// covered by the count.
struct LoadCase {
  const char* name;
  std::vector<std::string> lines;
  int count;
  const char* pattern;
  const char* substitute;
};
// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// place of its raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class ReplacementLoadTest : public LineChatTest, public ::testing::WithParamInterface<LoadCase> {};

// Entry i has the pattern X followed by two letters (XAA, XAB, ...; the
// 25th is XAY, the 26th XAZ) and the replacement r<i>.
std::vector<std::string> Numbered(int n) {
  // The two letters count in base 26: i = 24 gives XAY r25, and i = 26 carries to XBA r27.
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i)
    lines.push_back(std::string("X") + char('A' + i / 26) + char('A' + i % 26) + " r" + std::to_string(i + 1));
  return lines;
}

TEST_P(ReplacementLoadTest, Reads) {
  const LoadCase& c = GetParam();
  Config(c.lines);
  Replacement table[kMaxReplacements];
  // An ASSERT, since entry 0 means nothing to compare when the count is already wrong.
  ASSERT_EQ(LoadReplacements(NodeConfig.TextPath + "\\WORDWRAP.CFG", table), c.count);
  EXPECT_EQ(table[0].Pattern.str(), c.pattern);
  EXPECT_EQ(table[0].Substitute.str(), c.substitute);
}

// Patterns come back in upper case because ApplyReplacements compares them with the upper-cased
// end of the line. An entry without a second word has an empty substitute, and an empty line ends
// the list, so "d 4" is not loaded.
INSTANTIATE_TEST_SUITE_P(
    Files, ReplacementLoadTest,
    ::testing::Values(LoadCase{"Underscores", {"brb be_right_back"}, 1, "BRB", "be right back"},
                      LoadCase{"SingleWord", {"hello"}, 1, "HELLO", ""},
                      LoadCase{"PatternWithBlank", {"b_r x"}, 1, "B R", "x"},
                      LoadCase{"ThirtyLines", Numbered(30), 25, "XAA", "r1"},
                      LoadCase{"EmptyThirdLine", {"a 1", "b 2", "", "d 4"}, 2, "A", "1"},
                      LoadCase{"CutTo45", {"p " + std::string(50, 'x')}, 1, "P", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(LineChatTest, MissingFileGivesNoEntries) {
  Replacement table[kMaxReplacements];
  EXPECT_EQ(LoadReplacements(NodeConfig.TextPath + "\\WORDWRAP.CFG", table), 0);
}

// An empty config stands for no WORDWRAP.CFG at all. An expected row2 that is empty also checks
// that the line did not wrap.
struct TypingCase {
  const char* name;
  std::vector<std::string> config;
  std::string typed;
  std::string row1, row2;
};
void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

class LineChatTypingTest : public LineChatTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(LineChatTypingTest, Shows) {
  const TypingCase& c = GetParam();
  if (!c.config.empty()) Config(c.config);
  Chat(c.typed);
  EXPECT_EQ(Row(1), c.row1);
  EXPECT_EQ(Row(2), c.row2);
}

// Before brb is replaced the line holds 74 characters; dropping the pattern leaves 71, so the next
// column is 72, and 13 + 72 = 85 is past 78: the substitute starts a new line. In the word wrap
// case, 72 letters, a blank and "brown" fill 78 columns, so x first moves "brown" down. A single
// word of 78 letters stays, and the rest continues below. A blank may still go to column 79; the c
// after it then starts the new line. With the entries in order, xab becomes xc and then y within
// one pass.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineChatTypingTest,
    ::testing::Values(
        TypingCase{"Replacement", {"BRB be_right_back"}, "ok brb", "ok be right back", ""},
        TypingCase{"ReplacementThenTyping", {"BRB be_right_back"}, "BrB!", "be right back!", ""},
        TypingCase{"SingleWordEntryErases", {"HELLO"}, "say HeLLo there", "say  there", ""},
        TypingCase{"EntriesInOrderOnTheChangedLine", {"AB c", "XC y"}, "xab", "y", ""},
        TypingCase{"EntryBeyondTheTwentyFifthIgnored", Numbered(30), "xaz xay", "xaz r25", ""},
        TypingCase{"ReplacementPastTheEdgeStartsALine", {"BRB be_right_back"}, A70 + " brb", A70, "be right back"},
        TypingCase{"WrapMovesTheLastWord", {}, std::string(72, 'a') + " brownx", std::string(72, 'a'), "brownx"},
        TypingCase{"LongWordBreaksWithoutMoving", {}, std::string(90, 'a'), std::string(78, 'a'),
                   std::string(12, 'a')},
        TypingCase{"BlankAtColumn79Stays", {}, A70 + " bbbbbbb c", A70 + " bbbbbbb", "c"},
        TypingCase{"LineBeginningWithABlankMovesItsWord", {}, " " + std::string(77, 'a') + "b", "",
                   std::string(77, 'a') + "b"},
        TypingCase{"BackspaceAtColumnOneDoesNothing", {}, "\b\bab", "ab", ""},
        TypingCase{"Backspace", {}, "abc\b\bd", "ad", ""},
        TypingCase{"BackspaceAfterAWrapStaysOnTheNewLine", {}, std::string(90, 'a') + std::string(15, '\b'),
                   std::string(78, 'a'), ""},
        TypingCase{"CarriageReturn", {}, "one\rtwo", "one", "two"},
        TypingCase{"ControlCharactersIgnored", {}, "a\x01" "b\x07" "c\t", "abc", ""},
        TypingCase{"DelIsBackspace", {}, "abc\x7f\x7f" "d", "ad", ""},
        // Typed markup shows as typed, also when a wrap prints the word again.
        TypingCase{"TypedMarkupIsText", {}, "@CLS@ @USERNAME@ @X4F", "@CLS@ @USERNAME@ @X4F", ""},
        TypingCase{"WrappedMarkupIsText", {}, A70 + " @CLS@xyz", A70, "@CLS@xyz"},
        TypingCase{"WrappedMacroIsText", {}, std::string(68, 'a') + " @USERNAME@z", std::string(68, 'a'),
                   "@USERNAME@z"}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

// Both cells are checked because each character is printed by a call of its own, with the colour
// given again.
TEST_F(LineChatTest, TypedTextInTheSysopsColour) {
  Chat("hi");
  EXPECT_EQ(testing_support::ScreenAttr(1, 1), 0x0Eu);
  EXPECT_EQ(testing_support::ScreenAttr(2, 1), 0x0Eu);
}

// The wrap comes at z, when "@CLS@xy" already fills the line to column 78. The complete word can
// therefore stand in the capture only after it was printed again on the new line.
TEST_F(LineChatTest, CaptureGetsTypedMarkupAsText) {
  StartCapture();
  Chat(A70 + " @CLS@xyz");
  // Moves buffered text to disk, since the next line reads the file while the capture is still
  // open.
  pc::TextFlush(CaptureFile);
  const std::string captured = dir.read("MOLCAP.1");
  EXPECT_NE(captured.find("@CLS@xyz"), std::string::npos);
}

// Calls LineChat directly, without the F1 that Chat adds, so the return itself shows that ESC
// ended the chat.
TEST_F(LineChatTest, LocalEscEndsTheChat) {
  Type("ab\x1b");
  LineChat(1);
  EXPECT_EQ(Row(1), "ab");
  EXPECT_TRUE(Root->Session->PagingOn);
}

TEST_F(LineChatTest, NoPageEndPromptDuringTheChat) {
  // Four typed rows exceed a page of two, so with paging on a prompt would come up and swallow
  // some of the keys.
  DropInfo.PageLength = 2;
  Root->Session->PagingOn = true;
  Chat("a\rb\rc\rd");
  EXPECT_EQ(Row(1), "a");
  EXPECT_EQ(Row(4), "d");
  EXPECT_TRUE(Root->Session->PagingOn);
}

// The text in start is the line of the display file that this kind must show.
struct FileCase {
  int kind;
  const char* start;
};

class LineChatFileTest : public LineChatTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(LineChatFileTest, OpensAndEndsWithItsDisplayFiles) {
  WriteFile("CHATSTAR.ANS", {"START ONE"});
  WriteFile("CHATSTA1.ANS", {"START TWO"});
  WriteFile("CHATEND.ANS", {"THE END"});
  DropInfo.Language = 0;
  Chat("", GetParam().kind);
  EXPECT_TRUE(ScreenHas(GetParam().start));
  // Both opening files exist, so showing the wrong one would be noticed here.
  EXPECT_FALSE(ScreenHas(GetParam().kind == 1 ? "START TWO" : "START ONE"));
  EXPECT_TRUE(ScreenHas("THE END"));
  EXPECT_EQ(DropInfo.Language, 1);  // language 0 became 1 and stays
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineChatFileTest, ::testing::Values(FileCase{1, "START ONE"}, FileCase{2, "START TWO"}));

// The pending flag is cleared on entry, before any key is read, so a chat without typed text is
// enough.
TEST_F(LineChatTest, ClearsChatPendingAndTellsTheNodeStatus) {
  DropInfo.ChatPending = 1;
  Chat("");
  EXPECT_EQ(DropInfo.ChatPending, 0);
  const std::string status = dir.read("NODE.1");
  // Guards the index below: in a shorter file, position 71 might lie outside the string.
  ASSERT_EQ(status.size(), 106u);
  // 17 is the status LineChat passes to WriteNodeStatus when it starts.
  EXPECT_EQ(uint8_t(status[71]), 17);
}

}  // namespace
}  // namespace input_test

}  // namespace molvan
