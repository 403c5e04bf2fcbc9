/*
 * Exercises the key buffer through its public calls: keys enter by KeyboardPush or a feed callback
 * and leave through ReadKey. Buffer, pending scan code, feed and flag byte are shared by the whole
 * process, so the fixture removes the feed and empties the buffer before each test. The feed goes
 * again afterwards, so that no callback outlives its test.
 */
#include "pc/keyboard/keyboard.h"

#include <gtest/gtest.h>

#include "pc/keyboard/scancodes.h"

namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SetKeyboardFeed(nullptr);
    pc::KeyboardClear();
  }
  void TearDown() override { pc::SetKeyboardFeed(nullptr); }
};

TEST_F(KeyboardTest, RingHoldsFifteenKeysAndDropsTheRest) {
  // Pushes 'a' to 'q'; one of the 16 slots stays free, so 'p' and 'q' are dropped.
  for (int i = 0; i < 17; ++i) pc::KeyboardPush(uint8_t('a' + i));
  std::string got;
  while (pc::KeyPressed()) got += pc::ReadKey();
  EXPECT_EQ(got, "abcdefghijklmno");
  // The ring goes on working past its wrap point.
  for (int round = 0; round < 3; ++round) {
    // Head and tail stand at 15 after the first drain, so round one fills slots 15 and 0 to 8.
    for (int i = 0; i < 10; ++i) pc::KeyboardPush(uint8_t('0' + i));
    got.clear();
    while (pc::KeyPressed()) got += pc::ReadKey();
    EXPECT_EQ(got, "0123456789");
  }
}

TEST_F(KeyboardTest, ExtendedKeyReadsAsZeroThenScanCode) {
  pc::KeyboardPush(0, pc::scan::kF1);
  pc::KeyboardPush('x', pc::scan::kAltX);  // X's key
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_TRUE(pc::KeyPressed());  // the scan code waits
  EXPECT_EQ(pc::ReadKey(), pc::scan::kF1);
  EXPECT_EQ(pc::ReadKey(), 'x');  // a plain key gives its character only
  EXPECT_FALSE(pc::KeyPressed());
}

TEST_F(KeyboardTest, ClearDropsAPendingScanCode) {
  pc::KeyboardPush(0, pc::scan::kPgUp);
  EXPECT_EQ(pc::ReadKey(), 0);
  pc::KeyboardClear();
  EXPECT_FALSE(pc::KeyPressed());
}

TEST_F(KeyboardTest, ExtendedKeyWithoutScanCodeIsNotStored) {
  pc::KeyboardPush(0, 0);
  EXPECT_FALSE(pc::KeyPressed());
}

int feedCalls;
TEST_F(KeyboardTest, FeedRunsBeforeKeyPressedLooks) {
  feedCalls = 0;
  pc::SetKeyboardFeed([] {
    if (++feedCalls == 1) pc::KeyboardPush('k');
  });
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(feedCalls, 1);
  EXPECT_EQ(pc::ReadKey(), 'k');
}

TEST_F(KeyboardTest, ReadKeyWaitsForTheFeed) {
  feedCalls = 0;
  pc::SetKeyboardFeed([] {
    // The first two looks find nothing, so ReadKey waits twice before the third call brings the
    // key.
    if (++feedCalls == 3) pc::KeyboardPush(0, pc::scan::kPgDn);
  });
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_EQ(feedCalls, 3);
  EXPECT_EQ(pc::ReadKey(), pc::scan::kPgDn);  // the pending scan code needs no feed
  EXPECT_EQ(feedCalls, 3);
}

TEST_F(KeyboardTest, FlagByteKeepsItsBits) {
  uint8_t& flags = pc::KeyboardFlags();
  flags = 0x03;  // shift keys
  flags |= 0x40;
  EXPECT_EQ(pc::KeyboardFlags(), 0x43);
  pc::KeyboardClear();  // the buffer, not the lock states
  EXPECT_EQ(pc::KeyboardFlags(), 0x43);
  // SetUp does not reset the flag byte.
  flags = 0;
}

}  // namespace
