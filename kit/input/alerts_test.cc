// The hardware alerts: lock lights, border, refresh, the incoming-call
// burst.
#include "kit/input/alerts.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/input/input_fixture.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

namespace molvan {

namespace input_test {
namespace {

// Samples border, speaker and lock bits from the keyboard feed's script, which runs when the alert
// looks for a key, after the step has set them and before its sound stops.
class AlertTest : public InputTest {
 protected:
  // What the hardware shows at each step's look at the keyboard.
  struct Step {
    int border;
    int hz;
    uint8_t locks;
    bool operator==(const Step&) const = default;
  };
  std::vector<Step> steps;
  // Records every look; pushes a key at look `keyAt` (0: never).
  void Watch(int keyAt) {
    feed.script = [this, keyAt] {
      steps.push_back({pc::BorderColour(), pc::SoundHz(), uint8_t(pc::KeyboardFlags() & 0x70)});
      // The step is recorded before this check, so with keyAt 3 the third look both counts and
      // finds the key. A keyAt of 0 never matches, because the size is at least 1 here.
      if (int(steps.size()) == keyAt) pc::KeyboardPush('k');
    };
  }
};

// Caps, Scroll, Num in turn; the border flickers 0 / 255.
const std::vector<uint8_t> kLocks = {0x40, 0x10, 0x20, 0x40, 0x10, 0x20, 0x40, 0x10, 0x20, 0x40};

TEST_F(AlertTest, TenStepsThenEverythingOff) {
  NodeConfig.RingFlash = 1;
  NodeConfig.RingSound = 1;
  pc::KeyboardFlags() = 0x83;  // Insert and both shift keys: not the alert's bits
  Watch(0);
  IncomingCallAlert();
  ASSERT_EQ(steps.size(), 10u);
  for (int i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    // i runs from 1 like the alert's own loop, so step 2 expects border 255 and kLocks[1], the
    // Scroll bit 0x10.
    EXPECT_EQ(steps[i - 1], (Step{i % 2 ? 0 : 255, 100, kLocks[i - 1]}));
  }
  EXPECT_EQ(pc::BorderColour(), 0);
  EXPECT_EQ(pc::SoundHz(), 0);
  EXPECT_EQ(pc::KeyboardFlags(), 0x83);
}

TEST_F(AlertTest, SilentWithoutRingSound) {
  NodeConfig.RingFlash = 1;
  // RingSound is not set here, so the test relies on the fixture leaving it zero.
  Watch(0);
  IncomingCallAlert();
  ASSERT_EQ(steps.size(), 10u);
  for (const Step& s : steps) EXPECT_EQ(s.hz, 0);
}

TEST_F(AlertTest, AKeyEndsItAfterTheCurrentStepAndStaysInTheBuffer) {
  NodeConfig.RingFlash = 1;
  NodeConfig.RingSound = 1;
  Watch(3);
  IncomingCallAlert();
  EXPECT_EQ(steps.size(), 3u);
  EXPECT_EQ(pc::SoundHz(), 0);
  EXPECT_EQ(pc::KeyboardFlags() & 0x70, 0);
  // Without this the KeyPressed below would run the script again and record a fourth step.
  feed.script = nullptr;
  ASSERT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 'k');
}

TEST_F(AlertTest, WithoutRingFlashOnlyBorderAndLocksGoOff) {
  pc::SetBorderColour(7);
  // All three lock bits and the four below them start set; clearing 0x70 from 0x7F must leave
  // 0x0F.
  pc::KeyboardFlags() = 0x7F;
  Watch(0);
  IncomingCallAlert();
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(pc::BorderColour(), 0);
  EXPECT_EQ(pc::KeyboardFlags(), 0x0F);
}

TEST_F(AlertTest, EachLockChangesOnlyItsBit) {
  struct Case {
    void (*set)(bool);
    bool on;
    uint8_t before, after;
  };
  // Clearing starts from 0xFF so that any other bit lost would show, as in 0xFF to 0xDF for Num;
  // setting must keep bits already there, as in 0x03 to 0x23.
  for (Case c : {Case{SetCapsLock, false, 0xFF, 0xBF}, Case{SetCapsLock, true, 0x00, 0x40},
                 Case{SetNumLock, false, 0xFF, 0xDF}, Case{SetNumLock, true, 0x03, 0x23},
                 Case{SetScrollLock, false, 0xFF, 0xEF}, Case{SetScrollLock, true, 0x80, 0x90}}) {
    pc::KeyboardFlags() = c.before;
    c.set(c.on);
    EXPECT_EQ(pc::KeyboardFlags(), c.after);
  }
}

TEST_F(AlertTest, VideoOnShowsWhatWasWrittenWhileDark) {
  VideoOff();
  EXPECT_FALSE(pc::RefreshOn());
  pc::WriteText("written in the dark");
  VideoOn();
  EXPECT_TRUE(pc::RefreshOn());
  EXPECT_EQ(Row(1), "written in the dark");
}

}  // namespace
}  // namespace input_test

}  // namespace molvan
