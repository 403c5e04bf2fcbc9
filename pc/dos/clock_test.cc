#include <gtest/gtest.h>

#include <cstdlib>
#include <time.h>

#include <chrono>

#include "pc/dos/system.h"

namespace {

std::string Show(const pc::DateTime& t) {
  char s[64];
  snprintf(s, sizeof s, "%04d-%02d-%02d(%d) %02d:%02d:%02d.%02d", t.year, t.month, t.day, t.dayOfWeek, t.hour,
           t.minute, t.second, t.hundredths);
  return s;
}

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { pc::ResetClock(); }
};

TEST_F(ClockTest, SetClockStandsAndAdvances) {
  pc::SetClock({1999, 12, 31, 5, 23, 59, 50, 0});
  EXPECT_EQ(Show(pc::Now()), "1999-12-31(5) 23:59:50.00");
  pc::AdvanceClock(15);
  EXPECT_EQ(Show(pc::Now()), "2000-01-01(6) 00:00:05.00");
  pc::Delay(2510);  // a standing clock: the delay moves it instead of sleeping
  EXPECT_EQ(Show(pc::Now()), "2000-01-01(6) 00:00:07.51");
  // 59 days after 1 January is 29 February, as 2000 is a leap year by the 400-year rule; the
  // weekday moves on by 59 % 7 = 3, from 6 round to 2.
  pc::AdvanceClock(86400 * 59);
  EXPECT_EQ(Show(pc::Now()), "2000-02-29(2) 00:00:07.51");

  pc::SetClock({2023, 2, 28, 2, 23, 59, 59, 0});  // setting anew forgets the advance
  pc::AdvanceClock(1);
  EXPECT_EQ(Show(pc::Now()), "2023-03-01(3) 00:00:00.00");
}

TEST_F(ClockTest, DayOfWeekIsComputedFromTheDate) {
  pc::SetClock({2024, 7, 4, 0, 12, 0, 0, 0});  // a wrong day of week is not taken
  EXPECT_EQ(pc::Now().dayOfWeek, 4);
}

TEST_F(ClockTest, RunningClockGoesOnFromTheSetMoment) {
  pc::SetClock({2010, 5, 1, 6, 10, 0, 0, 0}, true);
  // Delay does not move a running clock but really sleeps; 30 ms / 10 gives the 3 hundredths
  // expected below.
  pc::Delay(30);
  pc::DateTime t = pc::Now();
  EXPECT_EQ(t.year, 2010);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 0);
  EXPECT_GE(t.hundredths, 3);  // 30 ms have passed at least
}

// The idle wait sleeps until the next second: a standing clock has none
// coming, a running or host clock counts down to its next whole second.
TEST_F(ClockTest, MillisecondsToTheNextSecond) {
  pc::SetClock({2010, 5, 1, 6, 10, 0, 0, 0});
  EXPECT_EQ(pc::MsToNextSecond(), 1000);
  pc::SetClock({2010, 5, 1, 6, 10, 0, 7, 60}, true);  // .600 s
  int left = pc::MsToNextSecond();
  EXPECT_LE(left, 400);
  EXPECT_GE(left, 300);  // a loaded machine may take a while to get here
  pc::ResetClock();
  for (int i = 0; i < 3; ++i) {
    left = pc::MsToNextSecond();
    EXPECT_GE(left, 1);
    EXPECT_LE(left, 1000);
    // Hundredths drop up to 9 ms and time passes between the two readings, hence the slack of 20.
    // If the second turns between them, 3 ms left may meet a fresh 1000, a gap of 997.
    const int gap = std::abs(left - (1000 - pc::Now().hundredths * 10));
    EXPECT_TRUE(gap <= 20 || gap >= 980) << "host clock (or a second that turned between): " << gap;
  }
}

TEST_F(ClockTest, HostClockByDefault) {
  // A date far in the past, so that a reset which kept it would show in the year.
  pc::SetClock({2001, 1, 1, 1, 0, 0, 0, 0});
  pc::ResetClock();
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  pc::DateTime t = pc::Now();
  EXPECT_EQ(t.year, local.tm_year + 1900);
  EXPECT_EQ(t.month, local.tm_mon + 1);
  EXPECT_EQ(t.dayOfWeek, local.tm_wday);
  int diff = (t.hour * 3600 + t.minute * 60 + t.second) - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  EXPECT_LE(std::abs(diff), 2);
}

TEST_F(ClockTest, DelaySleepsOnTheHostClock) {
  auto start = std::chrono::steady_clock::now();
  pc::Delay(40);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

// The steady milliseconds move with a set clock as its time does, and on
// the host's clock as the host's steady clock does.
TEST_F(ClockTest, SteadyMillisecondsFollowASetClockAndTheHostsSteadyClock) {
  pc::SetClock({2010, 5, 1, 6, 10, 0, 0, 0});
  const int64_t set = pc::SteadyMs();
  pc::Delay(991);
  EXPECT_EQ(pc::SteadyMs() - set, 991);
  pc::AdvanceClock(59);
  EXPECT_EQ(pc::SteadyMs() - set, 59991);

  pc::ResetClock();
  const auto start = std::chrono::steady_clock::now();
  const int64_t host = pc::SteadyMs();
  pc::Delay(40);
  const int64_t took = pc::SteadyMs() - host;
  const auto measured = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 40);
  EXPECT_LE(took, std::chrono::duration_cast<std::chrono::milliseconds>(measured).count() + 1);
}

TEST(Environment, GetAndHas) {
  setenv("MOLVAN_TEST_VAR", "C:\\MOLVAN", 1);
  EXPECT_EQ(pc::GetEnv("MOLVAN_TEST_VAR"), "C:\\MOLVAN");
  EXPECT_TRUE(pc::HasEnv("MOLVAN_TEST_VAR"));
  setenv("MOLVAN_TEST_VAR", "", 1);
  // GetEnv gives an empty text for an empty and for an unset variable alike; HasEnv tells them
  // apart.
  EXPECT_TRUE(pc::HasEnv("MOLVAN_TEST_VAR"));
  EXPECT_EQ(pc::GetEnv("MOLVAN_TEST_VAR"), "");
  unsetenv("MOLVAN_TEST_VAR");
  EXPECT_FALSE(pc::HasEnv("MOLVAN_TEST_VAR"));
  EXPECT_EQ(pc::GetEnv("MOLVAN_TEST_VAR"), "");
}

TEST(CommandLine, ParamsAsGiven) {
  char prog[] = "topwriters", a1[] = "07", a2[] = "QuIcK";
  char* argv[] = {prog, a1, a2, nullptr};
  pc::SetCommandLine(3, argv);
  EXPECT_EQ(pc::ParamCount(), 2);
  EXPECT_EQ(pc::ParamStr(0), "topwriters");
  EXPECT_EQ(pc::ParamStr(1), "07");
  EXPECT_EQ(pc::ParamStr(2), "QuIcK");
  EXPECT_EQ(pc::ParamStr(3), "");
  EXPECT_EQ(pc::ParamStr(-1), "");
  // The new count replaces the old one: argv still holds both parameters, but they are no longer
  // reachable.
  pc::SetCommandLine(1, argv);
  EXPECT_EQ(pc::ParamCount(), 0);
  EXPECT_EQ(pc::ParamStr(1), "");
}

}  // namespace
