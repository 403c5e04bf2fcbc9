#include "pc/video/console.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string Row(int row) {
  const uint8_t* v = pc::VideoMemory();
  std::string s;
  for (int c = 0; c < pc::kScreenColumns; ++c) s += char(v[((row - 1) * pc::kScreenColumns + c) * 2]);
  return s;
}

uint8_t Attr(int col, int row) { return pc::VideoMemory()[((row - 1) * pc::kScreenColumns + col - 1) * 2 + 1]; }

// Columns a to b (from 1) of a row.
std::string Cols(int row, int a, int b) { return Row(row).substr(size_t(a - 1), size_t(b - a + 1)); }

std::pair<int, int> Cursor() {
  std::pair<int, int> p;
  pc::ScreenCursor(p.first, p.second);
  return p;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::ConsoleReset(25); }
  // Fills the whole screen with dots, so writes outside a window show.
  void Dots() {
    uint8_t* v = pc::VideoMemory();
    for (int i = 0; i < pc::kScreenColumns * pc::kMaxScreenRows; ++i) v[2 * i] = '.';
  }
};

TEST_F(ConsoleTest, TextColorAndBackgroundFollowTheAttributeRules) {
  struct Case {
    uint8_t start;
    bool fore;
    int v;
    uint8_t want;
  } cases[] = {
      {0x17, true, 14, 0x1E},   // foreground only, background kept
      {0x17, true, 20, 0x94},   // 16 or more: low four bits and blink
      {0x17, true, 31, 0x9F},
      {0x9F, true, 7, 0x17},    // below 16 clears blink
      {0x8E, false, 4, 0xCE},   // background bits only; blink stays
      {0x0E, false, 12, 0x4E},  // a background of 8-15 shows as 0-7
      {0x7F, false, 0, 0x0F},
  };
  for (const Case& c : cases) {
    pc::SetTextAttr(c.start);
    if (c.fore)
      pc::TextColor(c.v);
    else
      pc::TextBackground(c.v);
    EXPECT_EQ(pc::TextAttr(), c.want) << std::hex << int(c.start) << (c.fore ? " fore " : " back ") << c.v;
  }
}

TEST_F(ConsoleTest, WritesWrapAndScrollInsideTheWindow) {
  Dots();
  pc::Window(11, 5, 20, 7);  // 10 columns, 3 rows
  pc::SetTextAttr(0x1F);
  pc::WriteText("0123456789abcdefghijABCDEFGHIJxyz");
  // Three full rows wrapped, the last wrap scrolled the window by one.
  EXPECT_EQ(Cols(5, 11, 20), "abcdefghij");
  EXPECT_EQ(Cols(6, 11, 20), "ABCDEFGHIJ");
  EXPECT_EQ(Cols(7, 11, 20), "xyz       ");
  EXPECT_EQ(Attr(15, 7), 0x1F);  // the scrolled-in row takes the attribute
  EXPECT_EQ(pc::WhereX(), 4);
  EXPECT_EQ(pc::WhereY(), 3);
  // Nothing outside the window moved.
  EXPECT_EQ(Cols(5, 1, 10), "..........");
  EXPECT_EQ(Cols(5, 21, 30), "..........");
  EXPECT_EQ(Row(4), std::string(80, '.'));
  EXPECT_EQ(Row(8), std::string(80, '.'));
}

TEST_F(ConsoleTest, FullWidthWindowScrollsWholeRows) {
  pc::GotoXY(1, 2);
  pc::WriteText("keep");
  pc::WriteText("\r\ngone");
  pc::Window(1, 3, 80, 25);
  pc::GotoXY(1, 23);  // screen row 25
  pc::WriteText("bottom");
  pc::WriteText(std::string(80, 'x'));  // fills the rest of row 25 and wraps past it
  EXPECT_EQ(Cols(2, 1, 4), "keep");     // above the window: stays
  EXPECT_EQ(Cols(3, 1, 4), "    ");     // the window's top row scrolled off
  EXPECT_EQ(Row(24), "bottom" + std::string(74, 'x'));
  EXPECT_EQ(Row(25), std::string(6, 'x') + std::string(74, ' '));
  EXPECT_EQ(Cursor(), std::make_pair(7, 25));
}

// Scrolling turns a full-width window's rows in place; every write lands on
// the row it names and the memory reads in screen order, however far the
// rows have turned, across a window change and after a mode set. (Each
// look at the memory puts the rows back: the writes come before it.)
TEST_F(ConsoleTest, ScrolledRowsReadInScreenOrder) {
  for (int scrolls : {1, 5, 22, 23, 24, 47, 100}) {
    SCOPED_TRACE(scrolls);
    pc::ConsoleReset(25);
    pc::GotoXY(1, 2);
    pc::WriteText("above");
    pc::Window(1, 3, 80, 25);  // 23 rows
    auto writeLines = [](int from, int to) {
      for (int n = from; n <= to; ++n) pc::WriteText("\r\nline " + std::to_string(n));
    };
    pc::WriteText("line 1");
    writeLines(2, 23 + scrolls);
    pc::GotoXY(3, 4);  // screen row 6
    pc::BiosWriteCharAttr('#', 0x1E);
    pc::GotoXY(3, 5);
    pc::ClrEol();
    pc::GotoXY(1, 6);
    pc::WriteGlyphs("glyphs", 0x4F);
    // The last line is on the bottom row, scrolls + 1 on top.
    for (int row = 3; row <= 25; ++row) {
      if (row >= 6 && row <= 8) continue;
      EXPECT_EQ(Cols(row, 1, 9), ("line " + std::to_string(scrolls + row - 2) + "    ").substr(0, 9)) << row;
    }
    EXPECT_EQ(Cols(2, 1, 5), "above");
    EXPECT_EQ(Cols(6, 1, 3), "li#");
    EXPECT_EQ(Attr(3, 6), 0x1E);
    EXPECT_EQ(Cols(7, 1, 9), "li       ");
    EXPECT_EQ(Cols(8, 1, 6), "glyphs");
    EXPECT_EQ(Attr(1, 8), 0x4F);
    // Turned again, then a window change, then the whole screen scrolls.
    pc::GotoXY(1, 23);
    writeLines(1000, 1000 + scrolls);
    pc::Window(1, 1, 80, 25);
    pc::GotoXY(1, 25);
    pc::WriteText("\r\nwhole");
    EXPECT_EQ(Cols(1, 1, 5), "above");
    EXPECT_EQ(Cols(24, 1, 9), "line " + std::to_string(1000 + scrolls));
    EXPECT_EQ(Cols(25, 1, 5), "whole");
    // Turned, then a mode set: the screen is blank and writes land where
    // they are put.
    pc::Window(1, 3, 80, 25);
    writeLines(1, scrolls + 30);
    pc::TextMode(pc::kModeCO80);
    pc::GotoXY(1, 2);
    pc::WriteText("two");
    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_EQ(Cols(2, 1, 4), "two ");
    EXPECT_EQ(Row(25), std::string(80, ' '));
  }
}

TEST_F(ConsoleTest, ControlCharacters) {
  pc::WriteText("abc\b");
  EXPECT_EQ(pc::WhereX(), 3);        // backspace moves without erasing
  EXPECT_EQ(Cols(1, 1, 3), "abc");
  pc::WriteText("\r\b\b");
  EXPECT_EQ(pc::WhereX(), 1);        // not past column 1
  pc::WriteText("xy\n");
  EXPECT_EQ(pc::WhereX(), 3);        // line feed keeps the column
  EXPECT_EQ(pc::WhereY(), 2);
  const uint32_t bells = pc::BellCount();
  pc::WriteChar(7);
  EXPECT_EQ(pc::BellCount(), bells + 1);
  EXPECT_EQ(Cursor(), std::make_pair(3, 2));
  // Other control bytes are glyphs.
  pc::WriteText(std::string("\x00\x09\x1b\x0c", 4));
  EXPECT_EQ(Cols(2, 3, 6), std::string("\x00\x09\x1b\x0c", 4));
  EXPECT_EQ(pc::WhereX(), 7);
}

TEST_F(ConsoleTest, BackspaceAtColumnOneOfAWindow) {
  pc::Window(5, 5, 20, 10);
  pc::GotoXY(1, 2);
  pc::WriteChar('\b');
  EXPECT_EQ(Cursor(), std::make_pair(5, 6));
}

TEST_F(ConsoleTest, LineFeedAtTheBottomScrollsWithTheAttribute) {
  pc::WriteText("top");
  pc::GotoXY(1, 25);
  pc::SetTextAttr(0x40);
  pc::WriteText("last\r\n");
  EXPECT_EQ(Cols(24, 1, 4), "last");
  EXPECT_EQ(Cols(1, 1, 3), "   ");  // "top" scrolled off
  EXPECT_EQ(Attr(1, 25), 0x40);
  EXPECT_EQ(Cursor(), std::make_pair(1, 25));
}

TEST_F(ConsoleTest, GotoXYOutsideTheWindowIsIgnored) {
  pc::Window(11, 5, 20, 7);
  pc::GotoXY(3, 2);
  const auto before = Cursor();
  EXPECT_EQ(before, std::make_pair(13, 6));
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {11, 1}, {1, 4}, {-1, -1}}) {
    pc::GotoXY(x, y);
    EXPECT_EQ(Cursor(), before) << x << "," << y;
  }
  pc::GotoXY(10, 3);
  EXPECT_EQ(Cursor(), std::make_pair(20, 7));
  EXPECT_EQ(pc::WhereX(), 10);
  EXPECT_EQ(pc::WhereY(), 3);
}

TEST_F(ConsoleTest, WindowThatDoesNotFitIsNotApplied) {
  pc::Window(1, 3, 80, 25);
  pc::GotoXY(5, 5);
  for (auto r : {std::array{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {5, 1, 4, 25},
                 {1, 9, 80, 8}}) {
    pc::Window(r[0], r[1], r[2], r[3]);
    int x1, y1, x2, y2;
    pc::WindowRect(x1, y1, x2, y2);
    EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{1, 3, 80, 25}));
    EXPECT_EQ(Cursor(), std::make_pair(5, 7));
  }
  pc::Window(2, 2, 2, 2);  // one cell is a window
  EXPECT_EQ(Cursor(), std::make_pair(2, 2));
}

TEST_F(ConsoleTest, ModeSetClearsAndResets) {
  pc::ConsoleReset(25, 0x1F);
  pc::WriteText("old");
  pc::Window(1, 3, 80, 20);
  pc::SetTextAttr(0x4E);
  pc::SetCursorShape(0x2607);
  pc::TextMode(pc::kModeCO80 + pc::kFont8x8);
  EXPECT_EQ(pc::ScreenRows(), 50);
  EXPECT_EQ(pc::CurrentMode(), pc::kModeCO80 + pc::kFont8x8);
  int x1, y1, x2, y2;
  pc::WindowRect(x1, y1, x2, y2);
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{1, 1, 80, 50}));
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(pc::TextAttr(), 0x1F);  // the attribute found at start
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_TRUE(pc::CursorVisible());
  pc::GotoXY(1, 50);  // the 50 rows are usable
  EXPECT_EQ(pc::WhereY(), 50);

  pc::TextMode(pc::kModeBW80);
  EXPECT_EQ(pc::ScreenRows(), 25);
  pc::GotoXY(1, 26);
  EXPECT_EQ(pc::WhereY(), 1);

  pc::SetFont8x8Rows(43);
  pc::TextMode(pc::kModeCO80 + pc::kFont8x8);
  EXPECT_EQ(pc::ScreenRows(), 43);
  pc::SetFont8x8Rows(50);
}

TEST_F(ConsoleTest, ClearToEndOfRowAndClearScreenStayInTheWindow) {
  Dots();
  pc::Window(11, 5, 20, 7);
  pc::GotoXY(4, 2);
  pc::SetTextAttr(0x2A);
  pc::ClrEol();
  EXPECT_EQ(Cols(6, 9, 22), ".....       ..");
  EXPECT_EQ(Attr(14, 6), 0x2A);
  EXPECT_EQ(Attr(13, 6), 0x07);
  EXPECT_EQ(pc::WhereX(), 4);  // the cursor stays
  pc::SetTextAttr(0x10);
  pc::ClrScr();
  for (int y = 5; y <= 7; ++y) EXPECT_EQ(Cols(y, 10, 21), ".          .");
  EXPECT_EQ(Attr(11, 5), 0x10);
  EXPECT_EQ(Row(4), std::string(80, '.'));
  EXPECT_EQ(Cursor(), std::make_pair(11, 5));
}

TEST_F(ConsoleTest, BiosWriteLeavesTheCursor) {
  pc::GotoXY(80, 1);
  pc::BiosWriteCharAttr('\x04', 0x9E);
  EXPECT_EQ(Row(1)[79], '\x04');
  EXPECT_EQ(Attr(80, 1), 0x9E);
  EXPECT_EQ(Cursor(), std::make_pair(80, 1));
}

TEST_F(ConsoleTest, CursorShapes) {
  pc::SetCursorShape(0x2607);
  EXPECT_FALSE(pc::CursorVisible());
  pc::SetCursorShape(0x0506);
  EXPECT_TRUE(pc::CursorVisible());
  EXPECT_EQ(pc::CursorShape(), 0x0506);
}

TEST_F(ConsoleTest, GenerationMovesWithWhatFrontEndsShow) {
  uint64_t g = pc::ConsoleGeneration();
  pc::TextColor(4);
  pc::TextBackground(1);
  EXPECT_EQ(pc::ConsoleGeneration(), g);  // the attribute alone shows nothing
  pc::WriteChar('x');
  EXPECT_NE(pc::ConsoleGeneration(), g);
  g = pc::ConsoleGeneration();
  pc::GotoXY(5, 5);
  EXPECT_NE(pc::ConsoleGeneration(), g);
  g = pc::ConsoleGeneration();
  pc::SetRefresh(false);
  EXPECT_NE(pc::ConsoleGeneration(), g);
  EXPECT_FALSE(pc::RefreshOn());
  g = pc::ConsoleGeneration();
  pc::ConsoleReset(25);
  EXPECT_NE(pc::ConsoleGeneration(), g);
  EXPECT_TRUE(pc::RefreshOn());
}

// WriteText draws runs of glyphs a row at a time, and WriteGlyphs a text of
// glyphs alone: the screen, the cursor, the generation and the hook's turns
// come out as writing character by character gives them, at window edges,
// scrolls and controls (WriteGlyphs given the runs between the controls).
int hookTurns;
TEST_F(ConsoleTest, TextWritesAsCharacterByCharacter) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    std::string text;
  };
  const std::string art = "\xdb\xdb\xb1\xb0 ab\x1b[1mcd";
  std::string many;
  for (int i = 0; i < 90; ++i) many += art + (i % 7 == 0 ? "\r\n" : "") + (i % 11 == 0 ? "\a\b" : "");
  const std::vector<Case> cases = {
      {"full width, wraps and scrolls", 1, 1, 80, 25, many},
      {"narrow window", 11, 3, 30, 8, many},
      {"one column", 5, 5, 5, 9, "abcdef\r\nxy\bz"},
      {"past the hook's turn", 1, 2, 80, 24, std::string(pc::kConsoleHookEvery * 2 + 37, 'q') + many},
  };
  pc::SetConsoleHook([] { ++hookTurns; });
  for (const Case& c : cases) {
    enum Way { kByChar, kWhole, kGlyphRuns };
    auto run = [&](Way way) {
      pc::ConsoleReset(25);
      pc::Window(c.x1, c.y1, c.x2, c.y2);
      pc::GotoXY(3 <= c.x2 - c.x1 + 1 ? 3 : 1, 2);
      pc::SetTextAttr(0x1E);
      hookTurns = 0;
      const uint64_t g0 = pc::ConsoleGeneration();
      if (way == kWhole) {
        pc::WriteText(c.text);
      } else if (way == kByChar) {
        for (char ch : c.text) pc::WriteChar(ch);
      } else {
        std::string_view rest = c.text;
        while (!rest.empty()) {
          const size_t control = rest.find_first_of(std::string_view("\a\b\n\r"));
          pc::WriteGlyphs(rest.substr(0, control));
          if (control == std::string_view::npos) break;
          pc::WriteChar(rest[control]);
          rest.remove_prefix(control + 1);
        }
      }
      std::string mem(reinterpret_cast<const char*>(pc::VideoMemory()), pc::kVideoMemoryBytes);
      return std::tuple(mem, pc::WhereX(), pc::WhereY(), pc::ConsoleGeneration() - g0, hookTurns);
    };
    auto byChar = run(kByChar);
    for (Way way : {kWhole, kGlyphRuns}) {
      auto whole = run(way);
      EXPECT_TRUE(std::get<0>(whole) == std::get<0>(byChar)) << c.name << ", way " << way;
      EXPECT_EQ(std::get<1>(whole), std::get<1>(byChar)) << c.name << ", way " << way;
      EXPECT_EQ(std::get<2>(whole), std::get<2>(byChar)) << c.name << ", way " << way;
      EXPECT_EQ(std::get<3>(whole), std::get<3>(byChar)) << c.name << ", way " << way;
      EXPECT_EQ(std::get<4>(whole), std::get<4>(byChar)) << c.name << ", way " << way;
    }
  }
  pc::SetConsoleHook(nullptr);
}

int hookRuns;
TEST_F(ConsoleTest, HookRunsFromTheWritePath) {
  hookRuns = 0;
  pc::SetConsoleHook([] { ++hookRuns; });
  pc::ConsoleReset(25);  // keeps the hook, starts its count again
  pc::WriteText(std::string(pc::kConsoleHookEvery * 3 - 1, 'a'));
  EXPECT_EQ(hookRuns, 2);
  pc::WriteChar('a');
  EXPECT_EQ(hookRuns, 3);
  pc::SetConsoleHook(nullptr);
}

std::vector<std::string> hooked;
TEST_F(ConsoleTest, LocalMessageLinesAreWrittenAndKept) {
  hooked.clear();
  pc::SetLocalMessageHook([](std::string_view s) { hooked.emplace_back(s); });
  pc::GotoXY(5, 3);
  pc::LocalMessageLine("\xFE Error 2");
  pc::LocalMessageLine("closing");
  pc::SetLocalMessageHook(nullptr);
  EXPECT_EQ(Cols(3, 5, 13), "\xFE Error 2");
  EXPECT_EQ(Cols(4, 1, 7), "closing");
  EXPECT_EQ(Cursor(), std::make_pair(1, 5));
  EXPECT_EQ(pc::LocalMessages(), (std::vector<std::string>{"\xFE Error 2", "closing"}));
  EXPECT_EQ(hooked, pc::LocalMessages());
  for (int i = 0; i < pc::kMaxLocalMessages + 5; ++i) pc::LocalMessageLine(std::to_string(i));
  EXPECT_EQ(int(pc::LocalMessages().size()), pc::kMaxLocalMessages);
  EXPECT_EQ(pc::LocalMessages().back(), std::to_string(pc::kMaxLocalMessages + 4));
  pc::ConsoleReset(25);
  EXPECT_TRUE(pc::LocalMessages().empty());
}

TEST_F(ConsoleTest, ResetGivesTheStartScreen) {
  pc::WriteText("junk");
  pc::SetBlinking(false);
  pc::SetBorderColour(4);
  pc::Sound(100);
  pc::ConsoleReset(50, 0x1E);
  EXPECT_EQ(pc::ScreenRows(), 50);
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(pc::TextAttr(), 0x1E);
  EXPECT_EQ(pc::NormalAttr(), 0x1E);
  EXPECT_TRUE(pc::Blinking());
  EXPECT_EQ(pc::BorderColour(), 0);
  EXPECT_EQ(pc::SoundHz(), 0);
  pc::GotoXY(1, 50);
  EXPECT_EQ(pc::WhereY(), 50);
}

}  // namespace

namespace {

TEST(VideoMemory, HoldsMoreThanTheModeShows) {
  // A screen copy sized for 60 rows (9,600 bytes) must stay inside video
  // memory, as it did inside the adapter's 32 KB.
  pc::ConsoleReset(25);
  uint8_t copy[10000];
  std::memcpy(copy, pc::VideoMemory(), sizeof copy);
  EXPECT_EQ(copy[9998], ' ');
  pc::VideoMemory()[pc::kVideoMemoryBytes - 1] = 0x4F;
  pc::TextMode(pc::kModeCO80);  // the mode set clears all of it
  EXPECT_EQ(pc::VideoMemory()[pc::kVideoMemoryBytes - 1], 0x07);
}

}  // namespace
