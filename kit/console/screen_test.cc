/*
 * Checks the screen code against the emulated console: copy sizes, mode changes, save and restore,
 * the row switch and the reset. The tests set the global NodeConfig, DropInfo and session fields
 * directly, call one function, then read back video memory, window, cursor and mode. Painted rows
 * with a letter each show which part of a picture survived.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kit/console/screen.h"
#include "kit/core/session.h"
#include "pc/dos/system.h"
#include "pc/video/console.h"
#include "tests/support/testing.h"

namespace molvan {

using namespace testing_support;

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  // The kit's state is global, so it is reset before and after each test; the session objects must
  // exist before Root->Session is used.
  void SetUp() override {
    ResetKit();
    CreateSessionObjects();
    Root->Session->ScreenRows = 25;
    Root->Session->StatusPage = 1;
  }
  void TearDown() override { ResetKit(); }

  // Row r of video memory filled with the letter, attribute r.
  void Paint(int rows) {
    uint8_t* v = pc::VideoMemory();
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 80; ++c) {
        // Letters follow the rows from A, so screen row 3 holds C and row 25 holds Y; after 26
        // rows they start again.
        v[(r * 80 + c) * 2] = uint8_t('A' + r % 26);
        v[(r * 80 + c) * 2 + 1] = uint8_t(r + 1);
      }
  }
  // Corners in the order left, top, right, bottom, counted from 1.
  std::vector<int> Window() {
    int x1, y1, x2, y2;
    pc::WindowRect(x1, y1, x2, y2);
    return {x1, y1, x2, y2};
  }
};

TEST_F(ScreenTest, ScreenBytesFromTheFirstFlagSet) {
  uint8_t* flags[6] = {&NodeConfig.Lines25, &NodeConfig.Lines30, &NodeConfig.Lines34,
                       &NodeConfig.Lines43, &NodeConfig.Lines50, &NodeConfig.Lines60};
  const int bytes[6] = {4000, 4800, 5440, 6880, 8000, 9600};
  for (int i = 0; i < 6; ++i) {
    for (uint8_t* f : flags) *f = 0;
    // With flag i and all after it set, a choice of any later flag would give a larger size than
    // bytes[i].
    for (int j = i; j < 6; ++j) *flags[j] = 1;  // later flags do not matter
    EXPECT_EQ(ScreenBytes(), bytes[i]) << i;
  }
  for (uint8_t* f : flags) *f = 0;
  EXPECT_EQ(ScreenBytes(), 4000);  // none set: the screen as it is
}

TEST_F(ScreenTest, SetScreenModeLines43AloneIsThePlainMode) {
  NodeConfig.Lines43 = 1;
  // Starting from 50 rows, the 25 found afterwards can only come from a mode change, and one
  // without the 8-by-8 font.
  pc::ConsoleReset(50);
  SetScreenMode();
  EXPECT_EQ(pc::ScreenRows(), 25);
  EXPECT_EQ(pc::CurrentMode(), pc::kModeCO80);
}

// The two functions read the same flags differently: ScreenBytes stops at the first one,
// SetScreenMode sets a mode for each and ends in the last. With Lines25 and Lines50 both set, that
// is 4,000 bytes but 50 rows.
TEST_F(ScreenTest, SetScreenModeLastFlagWins) {
  NodeConfig.Lines25 = 1;
  NodeConfig.Lines50 = 1;
  EXPECT_EQ(ScreenBytes(), 4000);
  SetScreenMode();
  EXPECT_EQ(pc::ScreenRows(), 50);
  EXPECT_EQ(pc::CurrentMode(), pc::kModeCO80 + pc::kFont8x8);
}

TEST_F(ScreenTest, SetScreenModeMonochromeAndNoFlags) {
  NodeConfig.Monochrome = 1;
  NodeConfig.Lines25 = 1;
  SetScreenMode();
  EXPECT_EQ(pc::CurrentMode(), pc::kModeBW80);

  NodeConfig.Lines25 = 0;
  pc::ConsoleReset(25);
  // A mode change would clear this text, so finding it again shows that none took place.
  pc::WriteText("kept");
  SetScreenMode();
  EXPECT_EQ(ScreenRow(1).substr(0, 4), "kept");
}

TEST_F(ScreenTest, SaveAndRestore) {
  NodeConfig.Lines25 = 1;
  Paint(25);
  pc::GotoXY(17, 9);
  // Compared again after the restore, to show that the buffer goes back to the heap in full.
  long before = pc::MemAvail();
  ScreenSave(ScreenSaveBuffer);
  ASSERT_NE(ScreenSaveBuffer, nullptr);
  EXPECT_EQ(ScreenSaveBuffer->CursorX, 17);
  EXPECT_EQ(ScreenSaveBuffer->CursorY, 9);
  EXPECT_LT(pc::MemAvail(), before);
  std::vector<uint8_t> saved(pc::VideoMemory(), pc::VideoMemory() + 4000);

  // Wipes the picture and moves the cursor, so that both must come from the saved copy.
  pc::ClrScr();
  ScreenRestore(ScreenSaveBuffer);
  EXPECT_EQ(ScreenSaveBuffer, nullptr);
  EXPECT_EQ(pc::MemAvail(), before);
  EXPECT_EQ(std::memcmp(saved.data(), pc::VideoMemory(), 4000), 0);
  EXPECT_EQ(pc::WhereX(), 17);
  EXPECT_EQ(pc::WhereY(), 9);
}

TEST_F(ScreenTest, ToggleFrom50To25KeepsTheTopRowsAndMovesTheCursorUp) {
  NodeConfig.Lines50 = 1;
  DropInfo.StatusLineOn = 1;
  Root->Session->ScreenRows = 50;
  pc::ConsoleReset(50);
  Paint(50);
  pc::Window(1, 3, 80, 50);
  // Row 30 of the window lies beyond the 23 rows left after the switch, so it comes back as 30 -
  // 25 = 5.
  pc::GotoXY(12, 30);
  ToggleScreenRows();
  EXPECT_EQ(Root->Session->ScreenRows, 25);
  EXPECT_TRUE(NodeConfig.Lines25);
  EXPECT_FALSE(NodeConfig.Lines50);
  EXPECT_EQ(pc::ScreenRows(), 25);
  EXPECT_EQ(Window(), std::vector<int>({1, 3, 80, 25}));
  EXPECT_EQ(pc::WhereX(), 12);
  EXPECT_EQ(pc::WhereY(), 5);
  EXPECT_EQ(ScreenRow(3), std::string(80, 'C'));
  EXPECT_EQ(ScreenRow(25), std::string(80, 'Y'));
  EXPECT_EQ(pc::CursorShape(), 0x0506);
  EXPECT_EQ(ScreenSaveBuffer, nullptr);
}

TEST_F(ScreenTest, ToggleFrom50To25CursorRowsThatDoNotFit) {
  struct Case {
    bool status;
    int y, expectY;
  };
  // Rows that fit the new window stay; rows beyond 25 come up by 25.
  for (Case c : {Case{true, 23, 23}, Case{true, 48, 23}, Case{false, 25, 25}, Case{false, 26, 1}}) {
    SCOPED_TRACE(c.y);
    NodeConfig.Lines25 = 0;
    NodeConfig.Lines50 = 1;
    DropInfo.StatusLineOn = c.status;
    Root->Session->ScreenRows = 50;
    pc::ConsoleReset(50);
    pc::Window(1, c.status ? 3 : 1, 80, 50);
    pc::GotoXY(4, c.y);
    ToggleScreenRows();
    EXPECT_EQ(pc::WhereY(), c.expectY);
  }
}

// Only 4,000 bytes were in use before the switch, so the picture must stay in the top 25 rows and
// the cursor needs no shift.
TEST_F(ScreenTest, ToggleFrom25To50) {
  NodeConfig.Lines25 = 1;
  DropInfo.StatusLineOn = 0;
  Paint(25);
  pc::GotoXY(8, 20);
  ToggleScreenRows();
  EXPECT_EQ(Root->Session->ScreenRows, 50);
  EXPECT_TRUE(NodeConfig.Lines50);
  EXPECT_FALSE(NodeConfig.Lines25);
  EXPECT_EQ(pc::ScreenRows(), 50);
  EXPECT_EQ(Window(), std::vector<int>({1, 1, 80, 50}));
  EXPECT_EQ(pc::WhereX(), 8);
  EXPECT_EQ(pc::WhereY(), 20);
  EXPECT_EQ(ScreenRow(25), std::string(80, 'Y'));
}

TEST_F(ScreenTest, ResetScreenWithoutStatusLineLeavesTheFullWindow) {
  NodeConfig.Lines25 = 1;
  DropInfo.StatusLineOn = 0;
  // Starts with the window for a shown status line, which ResetScreen has to widen to row 1.
  pc::Window(1, 3, 80, 25);
  pc::WriteText("old");
  ResetScreen();
  EXPECT_EQ(Window(), std::vector<int>({1, 1, 80, 25}));
  EXPECT_EQ(ScreenRow(3), std::string(80, ' '));
}

TEST_F(ScreenTest, ResetScreenWithStatusLineDrawsIt) {
  NodeConfig.Lines25 = 1;
  DropInfo.StatusLineOn = 1;
  DropInfo.UserName = "Ann";
  ResetScreen();
  EXPECT_EQ(Window(), std::vector<int>({1, 3, 80, 25}));
  EXPECT_EQ(ScreenRow(1).substr(0, 9), " User:Ann");
}

}  // namespace

}  // namespace molvan
