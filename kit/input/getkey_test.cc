// The waiting loop: inactivity, the caller's time, the blanker.
#include "kit/input/getkey.h"

#include <gtest/gtest.h>

#include "kit/core/session.h"
#include "kit/core/shareddropstart.h"
#include "kit/input/input_fixture.h"
#include "kit/util/util.h"
#include "pc/dos/system.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

namespace molvan {

namespace input_test {
namespace {

using testing_support::RunToExit;

// Runs GetKey, CheckTimeLeft and PollSession against a clock that the tests set and move
// themselves. The keyboard feed is called on every look at the keyboard, so a script placed there
// can move the clock or push a key while GetKey is waiting. Ends of the session are caught by
// RunToExit, and their reason is read from the local messages. Several limits count changes of the
// clock's minute, not elapsed seconds, so the starting second decides the expected results.
class GetKeyTest : public InputTest {};

struct TimeoutCase {
  int h, m, s;
  const char* end;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.h << ':' << c.m << ':' << c.s << " -> " << c.end; }

class GetKeyTimeoutTest : public InputTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(GetKeyTimeoutTest, EndsAtTheSixthMinuteChange) {
  const TimeoutCase& c = GetParam();
  SetTime(c.h, c.m, c.s);
  DropInfo.StartTime = TimeText();
  // The clock moves one second on every look at the keyboard.
  feed.script = [] { pc::AdvanceClock(1); };
  EXPECT_EQ(RunToExit([] { GetKey(); }), 0);
  EXPECT_TRUE(Said("\xFE User timeout"));
  EXPECT_EQ(TimeText().str(), c.end);
}

// GetKey starts with seenMinute 0. From 10:07:59 the first cycle already counts minute 7 as one,
// and minutes 8 to 12 make six at 10:12:00. From 10:00:30 minute 0 counts nothing, so minutes 1 to
// 6 are needed and the end comes at 10:06:00.
INSTANTIATE_TEST_SUITE_P(Waits, GetKeyTimeoutTest,
                         ::testing::Values(TimeoutCase{10, 7, 59, "10:12:00"},
                                           TimeoutCase{10, 0, 30, "10:06:00"}),
                         [](const auto& info) { return "From" + std::to_string(info.param.h) + "_" +
                                                       std::to_string(info.param.m) + "_" +
                                                       std::to_string(info.param.s); });

TEST_F(GetKeyTest, AKeyEndsTheWaitAndStartsTheMeasurementAgain) {
  // A key at 10:04:00, then another wait from there.
  feed.script = [] {
    pc::AdvanceClock(1);
    if (TimeText() == "10:04:00") pc::KeyboardPush('k');
  };
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_EQ(Root->Session->KeySource, 1);
  EXPECT_EQ(RunToExit([] { GetKey(); }), 0);
  // The count is local to GetKey, so the second call starts from zero: minute 4 counts as one, and
  // minutes 5 to 9 make six.
  EXPECT_EQ(TimeText().str(), "10:09:00");
}

TEST_F(GetKeyTest, AnExtendedKeyLeavesItsScanCode) {
  pc::KeyboardPush(0, kF1);
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(uint8_t(pc::ReadKey()), kF1);
}

struct WarningCase {
  int32_t allowed;
  int advance;  // seconds after StartTime (10:00:30)
  bool warned;
  int32_t left;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.allowed << " s allowed, " << c.advance << " s on"; }

class LowTimeWarningTest : public InputTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(LowTimeWarningTest, BelowThreeMinutes) {
  const WarningCase& c = GetParam();
  Root->Session->TimeAllowed = c.allowed;
  // From 10:00:30, 29 seconds stay within the minute and leave 180, which is not below the limit;
  // 30 seconds reach 10:01:00, count as 60 and leave 120.
  pc::AdvanceClock(c.advance);
  CheckTimeLeft();
  EXPECT_EQ(int32_t(DropInfo.SecondsLeft), c.left);
  EXPECT_EQ(Root->Session->TimeWarned, c.warned);
  EXPECT_EQ(Row(2) == "TIME IS SHORT", c.warned);
}

// Time use counts whole clock minutes: 180 warns only at the next minute.
INSTANTIATE_TEST_SUITE_P(Limits, LowTimeWarningTest,
                         ::testing::Values(WarningCase{179, 0, true, 179}, WarningCase{180, 0, false, 180},
                                           WarningCase{180, 29, false, 180},
                                           WarningCase{180, 30, true, 120}));

// Regression: printing the warning fills the page, the page-end prompt's
// key read checks the time again, and that must not warn again (it did,
// until the stack ran out).
TEST_F(GetKeyTest, AWarningThatFillsThePageIsGivenOnce) {
  StartCapture();
  Root->Session->PagingOn = true;
  Root->Session->LineCount = 0;
  DropInfo.PageLength = 1;
  Root->Session->TimeAllowed = 100;
  // Answers for the page-end prompts that a one-line page brings; without them the wait would last
  // until the watchdog's clock ended it.
  Type(std::string(8, '\r'));
  CheckTimeLeft();
  EXPECT_TRUE(Root->Session->TimeWarned);
  // Closed before it is read back, so that text still in the file's buffer is on disk.
  pc::TextClose(CaptureFile);
  DropInfo.CaptureOn = 0;
  std::string captured = dir.read("MOLCAP.1");
  size_t first = captured.find("TIME IS SHORT");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(captured.find("TIME IS SHORT", first + 1), std::string::npos);
}

TEST_F(GetKeyTest, NoTimeLeftEndsTheSessionWithTheNoTimeFile) {
  WriteFile("NOTIME.ANS", {"YOUR TIME IS UP"});
  StartCapture();
  Root->Session->TimeAllowed = 0;
  EXPECT_EQ(RunToExit([] { CheckTimeLeft(); }), 0);
  EXPECT_TRUE(Said("\xFE Usertime expired"));
  EXPECT_NE(dir.read("MOLCAP.1").find("YOUR TIME IS UP"), std::string::npos);
}

// A MOLVAN board's time goes by whole clock minutes; another board's drop
// file gives seconds, and a caller given a minute at 10:00:50 keeps it to
// 10:01:50 (not to 10:01:00). Without a NOTIME screen the caller is told.
class TimeInSecondsTest : public InputTest {
 protected:
  void Given(const std::vector<std::string>& args, int startMs = 0) {
    testing_support::SetArgs(args);
    SetTime(10, 0, 50);
    pc::Delay(startMs);  // a standing clock: moved on, to the millisecond
    DropInfo.StartTime = TimeText();
    StartSharedDropClock();
    Root->Session->TimeAllowed = 60;
    Root->Session->TimeWarned = true;
    StartCapture();
  }
  void TearDown() override {
    testing_support::SetArgs({});
    InputTest::TearDown();
  }
};

TEST_F(TimeInSecondsTest, OnAMolvanBoardTheMinuteEndsAtTheClocksMinute) {
  Given({"1"});
  SetTime(10, 1, 0);
  EXPECT_EQ(RunToExit([] { CheckTimeLeft(); }), 0);
  EXPECT_TRUE(Said("\xFE Usertime expired"));
  EXPECT_EQ(dir.read("MOLCAP.1").find("Your time is up."), std::string::npos) << "nothing of the kit's own";
}

TEST_F(TimeInSecondsTest, FromAnotherBoardsDropFileTheCallerHasTheWholeMinute) {
  Given({"-D", "DOOR32.SYS"});
  SetTime(10, 1, 0);
  CheckTimeLeft();
  EXPECT_EQ(int32_t(DropInfo.SecondsLeft), 50);
  SetTime(10, 1, 49);
  CheckTimeLeft();
  EXPECT_EQ(int32_t(DropInfo.SecondsLeft), 1);
  SetTime(10, 1, 50);
  EXPECT_EQ(RunToExit([] { CheckTimeLeft(); }), 0);
  EXPECT_TRUE(Said("\xFE Usertime expired"));
  EXPECT_NE(dir.read("MOLCAP.1").find("Your time is up."), std::string::npos);
}

// Started at .991 or .249 past a second, the caller still has a second
// left 59.999 s on (the start's whole second plus 60 came before), and the
// minute ends 60 s on.
class TimeFromAStartWithinASecondTest : public TimeInSecondsTest, public ::testing::WithParamInterface<int> {};

TEST_P(TimeFromAStartWithinASecondTest, TheCallerHasTheWholeMinute) {
  Given({"-D", "DOOR32.SYS"}, GetParam());
  pc::Delay(30000);
  ASSERT_EQ(RunToExit([] { CheckTimeLeft(); }), -1) << "ended 30 s on";
  EXPECT_EQ(int32_t(DropInfo.SecondsLeft), 30);
  pc::Delay(29999);
  ASSERT_EQ(RunToExit([] { CheckTimeLeft(); }), -1) << "ended 59.999 s on";
  EXPECT_EQ(int32_t(DropInfo.SecondsLeft), 1);
  pc::Delay(1);
  EXPECT_EQ(RunToExit([] { CheckTimeLeft(); }), 0);
  EXPECT_TRUE(Said("\xFE Usertime expired"));
}

INSTANTIATE_TEST_SUITE_P(StartMs, TimeFromAStartWithinASecondTest, ::testing::Values(991, 249));

TEST_F(GetKeyTest, NoTimeLeftWithoutTimeCheckOnlyWarnsOnce) {
  Root->Session->TimeAllowed = 0;
  Root->Session->TimeCheck = false;
  CheckTimeLeft();
  CheckTimeLeft();
  EXPECT_EQ(int32_t(DropInfo.SecondsLeft), 0);
  EXPECT_EQ(Row(2), "TIME IS SHORT");
  // The first warning leaves its prompt on row 3 without a line end. A second one would end that
  // row with its empty line and put its text here.
  EXPECT_EQ(Row(4), "");  // no second warning below the first
}

TEST_F(GetKeyTest, BlankerDarkensAtTheSixthMinuteChangeAndTheWakingKeyIsDelivered) {
  NodeConfig.BlankerOn = 1;
  // The count must exceed 300. At 10:05:59 five minute changes make exactly 300 and the screen
  // stays on; at 10:06:00 it is 360.
  NodeConfig.BlankerSeconds = 300;
  // Last local key 10:00:30.
  SetTime(10, 5, 59);
  EXPECT_FALSE(PollSession());
  EXPECT_TRUE(pc::RefreshOn());
  SetTime(10, 6, 0);
  PollSession();
  EXPECT_FALSE(pc::RefreshOn());
  EXPECT_TRUE(Root->Session->Blanked);
  PollSession();  // still dark on every pass
  EXPECT_FALSE(pc::RefreshOn());

  pc::KeyboardPush('w');
  // The pass inside GetKey still finds the time exceeded and darkens once more, then sees the
  // waiting key, turns the video on and renews LastLocalKey. The key stays in the buffer and is
  // returned.
  EXPECT_EQ(GetKey(), 'w');
  EXPECT_TRUE(pc::RefreshOn());
  EXPECT_FALSE(Root->Session->Blanked);
  EXPECT_EQ(Root->Session->LastLocalKey.str(), "10:06:00");
}

TEST_F(GetKeyTest, BlankerOffKeepsTheScreen) {
  NodeConfig.BlankerOn = 0;
  NodeConfig.BlankerSeconds = 300;
  SetTime(11, 0, 0);
  PollSession();
  EXPECT_TRUE(pc::RefreshOn());
}

}  // namespace
}  // namespace input_test

}  // namespace molvan
