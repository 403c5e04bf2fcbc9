// The wall's copy of a node's screen: exactly the cells the node's screen
// records carry, each row stamped when it changes, nothing taken from a
// payload that is not a screen, a blank while refresh is off, and the
// status pages' passwords masked in what it shows.
#include "tools/wall/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < wall::kColumns * wall::kMaxRows; ++i) cells[2 * i] = ' ', cells[2 * i + 1] = 0x07;
    screen.Reset(++version);
  }
  // What the node sends for the cells now, applied as the wall does.
  void Send(int rows = 25, bool blinking = true, bool refresh = true) {
    pc::ScreenView v{cells, rows, cursorCol, cursorRow, true, blinking, refresh};
    std::string payload;
    pc::AppendScreenPayload(payload, v, 0, shown);
    if (payload.empty()) return;
    ASSERT_TRUE(pc::ApplyScreenPayload(payload, shown));
    ASSERT_TRUE(screen.Apply(payload, ++version));
  }
  void ExpectSame(int rows) {
    ASSERT_EQ(screen.Rows(), rows);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < wall::kColumns; ++c) {
        ASSERT_EQ(screen.Char(r, c), cells[(r * 80 + c) * 2]) << "row " << r << " col " << c;
        ASSERT_EQ(screen.Attr(r, c), cells[(r * 80 + c) * 2 + 1]) << "row " << r << " col " << c;
      }
  }
  void Put(int row, int col, std::string_view text, uint8_t attr = 0x1F) {
    for (size_t i = 0; i < text.size(); ++i) {
      cells[(row * 80 + col + int(i)) * 2] = uint8_t(text[i]);
      cells[(row * 80 + col + int(i)) * 2 + 1] = attr;
    }
  }
  std::string Shown(int row) {
    uint8_t out[wall::kColumns * 2];
    screen.ShownRow(row, out);
    std::string text;
    for (int c = 0; c < wall::kColumns; ++c) text += char(out[c * 2]);
    return text;
  }

  uint8_t cells[wall::kColumns * wall::kMaxRows * 2];
  int cursorCol = 1, cursorRow = 1;
  pc::ScreenModel shown;  // what the node believes the client has
  wall::NodeScreen screen;
  uint64_t version = 0;
};

TEST_F(ScreenTest, EveryCellAsTheNodeSentItChangeAfterChange) {
  for (int i = 0; i < 25 * 80; ++i) cells[2 * i] = uint8_t(i % 256), cells[2 * i + 1] = uint8_t((i / 256 + i * 7) % 256);
  cursorCol = 40, cursorRow = 12;
  Send(25, false);
  ExpectSame(25);
  EXPECT_FALSE(screen.Blinking());
  EXPECT_EQ(screen.CursorRow(), 11);
  EXPECT_EQ(screen.CursorCol(), 39);
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    for (int k = 0; k < 30; ++k) {
      const int i = int(rng() % (25 * 80));
      cells[2 * i] = uint8_t(rng()), cells[2 * i + 1] = uint8_t(rng());
    }
    cursorCol = 1 + int(rng() % 80), cursorRow = 1 + int(rng() % 25);
    Send();
    ExpectSame(25);
    EXPECT_EQ(screen.CursorRow(), cursorRow - 1);
  }
  Put(40, 0, "row 41");
  Send(50);
  ExpectSame(50);
}

TEST_F(ScreenTest, RowsThatChangeCarryTheNewVersion) {
  Send();
  const uint64_t before = screen.RowVersion(5);
  Put(10, 0, "changed");
  Send();
  EXPECT_EQ(screen.RowVersion(5), before);
  EXPECT_GT(screen.RowVersion(10), before);
  EXPECT_EQ(screen.Version(), screen.RowVersion(10));
  const uint64_t rowsThen = screen.Version();
  cursorCol = 9;
  Send();  // the cursor alone
  EXPECT_GT(screen.Version(), rowsThen);
  EXPECT_EQ(screen.RowVersion(10), rowsThen);
}

TEST_F(ScreenTest, APayloadThatIsNoScreenChangesNothing) {
  Put(3, 0, "kept");
  Send();
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    std::string junk(size_t(rng() % 40), '\0');
    for (char& c : junk) c = char(rng());
    junk[0] = char(25);  // the rows the screen has: a partial screen, whose runs must fit
    screen.Apply(junk, ++version);
  }
  EXPECT_FALSE(screen.Apply(std::string("\x3c\x01\x01\x07\0\0\0\0", 8), ++version));  // 60 rows
  for (int c = 0; c < 4; ++c) EXPECT_EQ(screen.Char(3, c), uint8_t("kept"[c]));
}

TEST_F(ScreenTest, RefreshOffShowsABlankScreen) {
  Put(0, 0, "secret picture");
  Send(25, true, false);
  EXPECT_EQ(Shown(0), std::string(80, ' '));
  EXPECT_FALSE(screen.CursorVisible());
  Send(25, true, true);
  EXPECT_EQ(Shown(0).substr(0, 14), "secret picture");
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
    shown = pc::ScreenModel();
    Put(0, 0, " User:Ann Lee");
    Put(1, 0, p.row2);
    Put(5, 0, p.row2);  // the same text lower down is the door's, not a status page
    Send();
    const std::string row2 = Shown(1);
    for (const std::string& secret : p.secrets) EXPECT_EQ(row2.find(secret), std::string::npos) << row2;
    EXPECT_NE(row2.find("********"), std::string::npos) << row2;
    EXPECT_EQ(row2.find("*********"), std::string::npos) << "the length shows: " << row2;
    EXPECT_NE(Shown(5).find(p.secrets[0]), std::string::npos);
  }
  SetUp();
  shown = pc::ScreenModel();
  Put(1, 0, " Location:Oslo");
  Send();
  EXPECT_EQ(Shown(1).substr(0, 14), " Location:Oslo");
}

}  // namespace
