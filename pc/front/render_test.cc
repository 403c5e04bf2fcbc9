#include "pc/front/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "pc/video/cp437.h"
#include "pc/front/test_terminal.h"
#include "pc/video/console.h"

namespace {

using pc::testing::TestTerminal;

void Put(int col, int row, uint8_t ch, uint8_t attr) {
  uint8_t* cell = pc::VideoMemory() + ((row - 1) * pc::kScreenColumns + col - 1) * 2;
  cell[0] = ch;
  cell[1] = attr;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ConsoleReset(25);
    Start(25, 80);
  }
  void Start(int rows, int cols) {
    term = std::make_unique<TestTerminal>(rows, cols);
    r = std::make_unique<pc::Renderer>();
    pc::RendererReset(*r, rows, cols);
  }
  // Draws a frame into the terminal; returns its bytes.
  std::string Frame() {
    std::string out;
    pc::RenderFrame(*r, pc::CurrentScreen(), out);
    term->Feed(out);
    return out;
  }
  std::unique_ptr<TestTerminal> term;
  std::unique_ptr<pc::Renderer> r;
};

TEST_F(RenderTest, GlyphsAreCodePage437) {
  struct {
    uint8_t pc;
    uint32_t shown;
  } cases[] = {{0xC4, 0x2500}, {0xDB, 0x2588}, {0xFE, 0x25A0}, {0x82, 0x00E9}, {0x01, 0x263A},
               {0x03, 0x2665}, {0x1B, 0x2190}, {0x7F, 0x2302}, {'A', 'A'},       {0xB3, 0x2502}};
  int col = 1;
  for (const auto& c : cases) Put(col++, 3, c.pc, 0x07);
  Frame();
  col = 1;
  for (const auto& c : cases) EXPECT_EQ(term->Char(3, col++), c.shown) << std::hex << int(c.pc);
}

TEST_F(RenderTest, AttributesBecomeColours) {
  struct {
    uint8_t attr;
    int fore, back;
    bool blinks;
  } cases[] = {
      {0x07, 7, 0, false},   // light grey on black
      {0x1E, 11, 4, false},  // yellow on blue: PC blue is ANSI 4, PC 14 bright ANSI 3
      {0x4F, 15, 1, false},  // white on red
      {0x06, 3, 0, false},   // brown is ANSI yellow
      {0x31, 4, 6, false},   // blue on cyan
      {0x8C, 9, 0, true},    // bit 7 blinks while the screen blinks
      {0x58, 8, 5, false},   // dark grey on magenta
  };
  int col = 1;
  for (const auto& c : cases) Put(col++, 1, 'x', c.attr);
  Frame();
  col = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.attr));
    EXPECT_EQ(term->Fore(1, col), c.fore);
    EXPECT_EQ(term->Back(1, col), c.back);
    EXPECT_EQ(term->Blinks(1, col), c.blinks);
    ++col;
  }
  // Without blinking, bit 7 is a bright background.
  pc::SetBlinking(false);
  Frame();
  EXPECT_FALSE(term->Blinks(1, 6));
  EXPECT_EQ(term->Back(1, 6), 8);
  EXPECT_EQ(term->Fore(1, 6), 9);
}

TEST_F(RenderTest, OnlyChangedCellsAreDrawn) {
  pc::WriteText("Hello, sysop");
  Frame();
  EXPECT_EQ(term->Text(1).substr(0, 12), "Hello, sysop");
  // Something the renderer did not draw: it must survive the next frame,
  // since the cell under it did not change.
  term->Feed("\x1b[10;10HZ");
  Put(5, 5, 0xC4, 0x1F);
  const std::string bytes = Frame();
  EXPECT_EQ(term->Char(10, 10), uint32_t('Z'));
  EXPECT_EQ(term->Char(5, 5), 0x2500u);
  EXPECT_EQ(term->Fore(5, 5), 15);
  EXPECT_LT(bytes.size(), 48u) << bytes;
  // Nothing changed: nothing to send.
  EXPECT_EQ(Frame(), "");
}

TEST_F(RenderTest, CursorPositionAndShape) {
  pc::GotoXY(20, 7);
  Frame();
  EXPECT_EQ(term->CursorRow(), 7);
  EXPECT_EQ(term->CursorCol(), 20);
  EXPECT_TRUE(term->CursorVisible());
  pc::SetCursorShape(0x2607);
  pc::WriteText("ab");
  Frame();
  EXPECT_FALSE(term->CursorVisible());
  EXPECT_EQ(term->CursorCol(), 22);
  pc::SetCursorShape(0x0506);
  Frame();
  EXPECT_TRUE(term->CursorVisible());
}

TEST_F(RenderTest, RefreshOffShowsBlankUntilItIsOnAgain) {
  pc::WriteText("visible");
  Frame();
  pc::SetRefresh(false);
  Frame();
  EXPECT_EQ(term->Char(1, 1), 0u);
  EXPECT_FALSE(term->CursorVisible());
  pc::WriteText(" while dark");  // goes on being written
  EXPECT_EQ(Frame(), "");
  pc::SetRefresh(true);
  Frame();
  EXPECT_EQ(term->Text(1).substr(0, 18), "visible while dark");
  EXPECT_TRUE(term->CursorVisible());
}

TEST_F(RenderTest, PictureLargerThanTheTerminalIsClipped) {
  Start(20, 40);
  pc::TextMode(pc::kModeCO80 + pc::kFont8x8);
  pc::WriteText("first row");
  pc::GotoXY(35, 2);
  pc::WriteText("0123456789");  // runs past the terminal's 40 columns
  pc::GotoXY(1, 30);
  pc::WriteText("row 30");
  Frame();
  EXPECT_EQ(term->Text(1).substr(0, 9), "first row");  // nothing scrolled
  EXPECT_EQ(term->Text(2).substr(34), "012345");
  EXPECT_EQ(term->Char(3, 1), 0u);  // no wrap onto the next row
}

TEST_F(RenderTest, FewerRowsClearTheOldOnes) {
  Start(50, 80);
  pc::TextMode(pc::kModeCO80 + pc::kFont8x8);
  pc::GotoXY(1, 40);
  pc::WriteText("row 40");
  Frame();
  EXPECT_EQ(term->Char(40, 1), uint32_t('r'));
  pc::TextMode(pc::kModeCO80);
  pc::WriteText("top");
  Frame();
  EXPECT_NE(term->Char(40, 1), uint32_t('r'));
  EXPECT_EQ(term->Char(1, 1), uint32_t('t'));
}

TEST_F(RenderTest, LeavingPutsTheCursorBelowTheLastUsedRow) {
  pc::GotoXY(1, 5);
  pc::WriteText("closing line");
  pc::GotoXY(1, 3);
  Frame();
  EXPECT_EQ(pc::RenderedLastRow(*r), 5);
  char buf[pc::kLeaveBytes];
  term->Feed(std::string(buf, size_t(pc::RenderLeave(pc::RenderedLastRow(*r), buf))));
  EXPECT_EQ(term->CursorRow(), 6);
  EXPECT_EQ(term->CursorCol(), 1);
  EXPECT_TRUE(term->CursorVisible());
  term->Feed("x");
  EXPECT_EQ(term->Fore(6, 1), -1);  // the terminal's own colours again
  // The cursor's row counts when it is below the text and past column 1;
  // a background colour counts as something shown.
  pc::GotoXY(2, 9);
  Put(70, 7, ' ', 0x10);
  Frame();
  EXPECT_EQ(pc::RenderedLastRow(*r), 9);
  pc::GotoXY(1, 9);  // where a line ended
  Frame();
  EXPECT_EQ(pc::RenderedLastRow(*r), 7);
}

TEST(Cp437, BackFromUnicode) {
  EXPECT_EQ(pc::Cp437FromUnicode(0x2500), 0xC4);
  EXPECT_EQ(pc::Cp437FromUnicode(0x00E9), 0x82);
  EXPECT_EQ(pc::Cp437FromUnicode(0x00A0), 0xFF);
  EXPECT_EQ(pc::Cp437FromUnicode('A'), 'A');
  EXPECT_EQ(pc::Cp437FromUnicode(0x263A), -1);  // the glyph of a control stays out
  EXPECT_EQ(pc::Cp437FromUnicode(0x20AC), -1);  // no euro sign on the PC
  std::string out;
  pc::Cp437ToUtf8("\xFE \xC4\xC4", out);
  EXPECT_EQ(out, "\u25A0 \u2500\u2500");
}

}  // namespace
