// Split-screen chat: the sysop's window, its wrap and scroll, and where the
// cursor waits; paging inside both chats.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kit/core/session.h"
#include "kit/input/input_fixture.h"
#include "kit/input/linechat.h"
#include "kit/input/splitchat.h"
#include "pc/video/console.h"

namespace molvan {

namespace input_test {
namespace {

class SplitChatTest : public InputTest {
 protected:
  // The sysop types; the screen is looked at before ESC ends the chat
  // (which clears it).
  void Chat(const std::vector<Key>& keys) {
    Type(keys);
    WhenTyped([this] {
      for (int row = 1; row <= 25; ++row) rows[row] = Row(row);
      pc::ScreenCursor(cursorCol, cursorRow);
      pc::KeyboardPush(27);
    });
    SplitChat();
  }
  void Chat(const std::string& typed) { Chat(Chars(typed)); }
  std::string rows[26];
  int cursorCol = 0, cursorRow = 0;
};

TEST_F(SplitChatTest, NamesBesideTheWindows) {
  DropInfo.UserName = "@CLS@Ann";
  Chat("");
  EXPECT_EQ(rows[11].substr(59), "Sam Sysop");
  EXPECT_EQ(rows[22].substr(59), "@CLS@Ann");  // the caller's name is text
}

TEST_F(SplitChatTest, TheSeventyEighthLetterStartsTheNextRow) {
  Chat(std::string(77, 'a') + "b");
  EXPECT_EQ(rows[2], " " + std::string(77, 'a'));
  EXPECT_EQ(rows[3], " b");
}

TEST_F(SplitChatTest, WrapMovesTheLastWord) {
  Chat(std::string(70, 'a') + " bbbbbbc");
  EXPECT_EQ(rows[2], " " + std::string(70, 'a'));
  EXPECT_EQ(rows[3], " bbbbbbc");
}

TEST_F(SplitChatTest, WrappedTypedMarkupIsText) {
  Chat(std::string(70, 'a') + " @CLS@bc");
  EXPECT_EQ(rows[2], " " + std::string(70, 'a'));
  EXPECT_EQ(rows[3], " @CLS@bc");
}

TEST_F(SplitChatTest, BlankPastTheEdgeBeginsTheNewLine) {
  Chat(std::string(77, 'a') + " d");
  EXPECT_EQ(rows[3], "  d");
}

TEST_F(SplitChatTest, Backspace) {
  Chat("\bxy\bz");
  EXPECT_EQ(rows[2], " xz");
}

TEST_F(SplitChatTest, CarriageReturnSendsTheCursorToTheOtherWindow) {
  Chat("hello\r");
  EXPECT_EQ(rows[2], " hello");
  EXPECT_EQ(cursorCol, 2);
  EXPECT_EQ(cursorRow, 12);
}

TEST_F(SplitChatTest, ScrollAfterTheLastRowKeepsTheLastTwoLines) {
  std::string typed;
  for (int i = 2; i <= 10; ++i) typed += "L" + std::to_string(i) + "\r";
  Chat(typed + "next");
  EXPECT_EQ(rows[2], " L9");
  EXPECT_EQ(rows[3], " L10");
  EXPECT_EQ(rows[4], " next");
  for (int row = 5; row <= 10; ++row) EXPECT_EQ(rows[row], "") << row;
}

TEST_F(SplitChatTest, WrapAtTheLastRowScrollsFirst) {
  std::string typed;
  for (int i = 2; i <= 9; ++i) typed += "L" + std::to_string(i) + "\r";
  Chat(typed + std::string(70, 'a') + " bbbbbbc");
  EXPECT_EQ(rows[2], " L9");
  EXPECT_EQ(rows[3], " " + std::string(70, 'a'));
  EXPECT_EQ(rows[4], " bbbbbbc");
}

TEST_F(SplitChatTest, AltRRedrawsTheFrameAndTypingGoesOnWhereItWas) {
  WriteFile("SPLIT.ANS", {"\x1b[1;1HFRAME"});
  Chat({{'a', 0}, {'b', 0}, Ext(kAltR), {'c', 0}});
  EXPECT_EQ(rows[1], "FRAME");
  EXPECT_EQ(rows[2], " abc");
}

TEST_F(SplitChatTest, EscOrF1EndsWithAClearScreen) {
  for (bool f1 : {false, true}) {
    pc::WriteText("before");
    Type("x");
    Type(f1 ? Ext(kF1) : Key{27, 0});
    SplitChat();
    EXPECT_EQ(Row(1), "");
    EXPECT_FALSE(ScreenHas("x"));
    EXPECT_TRUE(Root->Session->PagingOn);
  }
}

// The chats clear PagingOn so that no page-end prompt interrupts them; the
// display files they show (the frame, Alt-V, Alt-R, line chat's start
// file) turn it on, and inside the chat it is off again afterwards.
struct ChatPagingCase {
  const char* name;
  bool split;
  std::vector<Key> first;  // the sysop's keys before the typing
};
void PrintTo(const ChatPagingCase& c, std::ostream* os) { *os << c.name; }

class ChatPagingTest : public InputTest, public ::testing::WithParamInterface<ChatPagingCase> {};

std::vector<Key> ViewNoFile() {
  std::vector<Key> keys = {Ext(kAltV)};
  for (Key k : Chars("NOFILE\rz")) keys.push_back(k);  // the name, then the pause prompt's key
  return keys;
}

TEST_P(ChatPagingTest, StaysOffAfterEveryDisplayFile) {
  const ChatPagingCase& c = GetParam();
  Type(c.first);
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "x\r";
  Type(lines + "end");
  bool pagingOn = true;
  WhenTyped([&pagingOn] {
    pagingOn = Root->Session->PagingOn;
    pc::KeyboardPush(27);
  });
  c.split ? SplitChat() : LineChat(1);
  EXPECT_FALSE(pagingOn);
  EXPECT_TRUE(Root->Session->PagingOn) << "on again after the chat";
}

INSTANTIATE_TEST_SUITE_P(
    Chats, ChatPagingTest,
    ::testing::Values(ChatPagingCase{"LineChatStartFile", false, {}},
                      ChatPagingCase{"LineChatAltV", false, ViewNoFile()},
                      ChatPagingCase{"SplitChatFrame", true, {}},
                      ChatPagingCase{"SplitChatAltV", true, ViewNoFile()},
                      ChatPagingCase{"SplitChatAltR", true, {Ext(kAltR)}}),
    [](const ::testing::TestParamInfo<ChatPagingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace input_test

}  // namespace molvan
