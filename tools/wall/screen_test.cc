// The wall reads back exactly the PC screen that the node's renderer drew:
// every character and attribute, in both blink modes, frame after frame
// and however the bytes are split; and the status pages' passwords are
// masked in what it shows.
#include "tools/wall/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "pc/front/render.h"

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::RendererReset(renderer, wall::kMaxRows, wall::kColumns);
    for (int i = 0; i < wall::kColumns * wall::kMaxRows; ++i) cells[2 * i] = ' ', cells[2 * i + 1] = 0x07;
  }
  // Renders the cells as the node does and feeds the frame, split into
  // pieces of `piece` bytes.
  void Frame(size_t piece = 0, int rows = 25, bool blinking = true) {
    pc::ScreenView v{cells, rows, cursorCol, cursorRow, true, blinking, true};
    std::string out;
    pc::RenderFrame(renderer, v, out);
    if (piece == 0) piece = out.size() + 1;
    for (size_t at = 0; at < out.size(); at += piece) screen.Feed(std::string_view(out).substr(at, piece), ++version);
  }
  void ExpectSame(int rows) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < wall::kColumns; ++c) {
        // NUL shows as the blank it looks like.
        const uint8_t ch = cells[(r * 80 + c) * 2];
        ASSERT_EQ(screen.Char(r, c), ch == 0 ? ' ' : ch) << "row " << r << " col " << c;
        ASSERT_EQ(screen.Attr(r, c), cells[(r * 80 + c) * 2 + 1]) << "row " << r << " col " << c;
      }
  }
  void Put(int row, int col, std::string_view text, uint8_t attr = 0x1F) {
    for (size_t i = 0; i < text.size(); ++i) {
      cells[(row * 80 + col + int(i)) * 2] = uint8_t(text[i]);
      cells[(row * 80 + col + int(i)) * 2 + 1] = attr;
    }
  }

  pc::Renderer renderer;
  uint8_t cells[wall::kColumns * wall::kMaxRows * 2];
  int cursorCol = 1, cursorRow = 1;
  wall::NodeScreen screen;
  uint64_t version = 0;
};

TEST_F(ScreenTest, EveryCharacterAndAttributeComesBackInBothBlinkModes) {
  for (const bool blinking : {true, false}) {
    SetUp();
    screen = wall::NodeScreen();
    for (int i = 0; i < 25 * 80; ++i) {
      cells[2 * i] = uint8_t(i % 256);
      cells[2 * i + 1] = uint8_t((i / 256 + i * 7) % 256);
    }
    cursorCol = 40, cursorRow = 12;
    Frame(0, 25, blinking);
    ExpectSame(25);
    EXPECT_EQ(screen.Blinking(), blinking);
    EXPECT_EQ(screen.CursorRow(), 11);
    EXPECT_EQ(screen.CursorCol(), 39);
  }
}

TEST_F(ScreenTest, ChangesFrameAfterFrameAndSplitAnywhere) {
  std::mt19937 rng(7);
  Frame();
  for (int round = 0; round < 50; ++round) {
    for (int k = 0; k < 30; ++k) {
      const int i = int(rng() % (25 * 80));
      cells[2 * i] = uint8_t(rng());
      cells[2 * i + 1] = uint8_t(rng());
    }
    cursorCol = 1 + int(rng() % 80), cursorRow = 1 + int(rng() % 25);
    Frame(1 + rng() % 7);
    ExpectSame(25);
    EXPECT_EQ(screen.CursorRow(), cursorRow - 1);
    EXPECT_EQ(screen.CursorCol(), cursorCol - 1);
  }
}

TEST_F(ScreenTest, RowsThatChangeCarryTheNewVersion) {
  Frame();
  const uint64_t before = screen.RowVersion(5);
  Put(10, 0, "changed");
  Frame();
  EXPECT_EQ(screen.RowVersion(5), before);
  EXPECT_GT(screen.RowVersion(10), before);
  EXPECT_EQ(screen.Version(), screen.RowVersion(10));
}

TEST_F(ScreenTest, FiftyRowsAndBackToTwentyFive) {
  Put(40, 0, "row 41");
  Frame(0, 50);
  EXPECT_EQ(screen.Rows(), 50);
  ExpectSame(50);
  Put(40, 0, "      ", 0x07);
  Frame(0, 25);  // the node clears on a change of rows
  EXPECT_EQ(screen.Rows(), 25);
  ExpectSame(25);
}

TEST_F(ScreenTest, PasswordsOnTheStatusPagesAreMasked) {
  struct Page {
    std::string row2;
    std::vector<std::string> secrets;
  };
  const Page pages[] = {
      {" Password:SECRETWORD                     Heap memory: 512k", {"SECRETWORD"}},
      {" System password:NORTHERN       ", {"NORTHERN"}},
      {" Newuser password:WELCOME         VIP password:AURORA         ", {"WELCOME", "AURORA"}},
  };
  for (const Page& p : pages) {
    SetUp();
    screen = wall::NodeScreen();
    Put(0, 0, " User:Ann Lee");
    Put(1, 0, p.row2);
    Put(5, 0, p.row2);  // the same text lower down is the door's, not a status page
    Frame();
    uint8_t shown[wall::kColumns * 2];
    screen.ShownRow(1, shown);
    std::string text;
    for (int c = 0; c < wall::kColumns; ++c) text += char(shown[c * 2]);
    for (const std::string& secret : p.secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_NE(text.find("********"), std::string::npos) << text;
    EXPECT_EQ(text.find("*********"), std::string::npos) << "the length shows: " << text;
    screen.ShownRow(5, shown);
    text.clear();
    for (int c = 0; c < wall::kColumns; ++c) text += char(shown[c * 2]);
    EXPECT_NE(text.find(p.secrets[0]), std::string::npos);
  }
  // Row 2 of another page is shown as it is.
  SetUp();
  screen = wall::NodeScreen();
  Put(1, 0, " Location:Oslo");
  Frame();
  uint8_t shown[wall::kColumns * 2];
  screen.ShownRow(1, shown);
  EXPECT_EQ(std::memcmp(shown, cells + 80 * 2, sizeof shown), 0);
}

TEST(NodeScreenTest, ForeignBytesAreHarmless) {
  wall::NodeScreen s;
  std::mt19937 rng(3);
  std::string junk;
  for (int i = 0; i < 20000; ++i) junk += char(rng());
  junk += "\x1b[999;999H\x1b[;H\x1b[99999999999999999999m\x1b[?25";
  s.Feed(junk, 1);
  s.Feed("\x1b[1;1H\x1b[0;37;40mA", 2);
  EXPECT_EQ(s.Char(0, 0), 'A');
  EXPECT_EQ(s.Attr(0, 0), 0x07);
  EXPECT_LE(s.Rows(), wall::kMaxRows);
}

}  // namespace
