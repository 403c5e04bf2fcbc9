// The schedule: which event comes next, and the minute check that acts on
// it.
#include "kit/console/nextevent.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kit/core/session.h"
#include "kit/input/getkey.h"
#include "kit/input/input_fixture.h"
#include "pc/video/console.h"

namespace molvan {

namespace input_test {
namespace {

using testing_support::RunToExit;

// Writes schedules to EVENTS.1 in a scratch board and checks which event FindNextEvent puts in
// NextEvent, then lets PollSession act on due events and looks at the traces: border colour,
// screen rows, LastEvent and the capture file. An event fires when the clock's minute differs from
// LastMinute, NextEvent.Time equals the clock's hour and minute, and LastEvent.Time differs from
// it. A test arranges these values before the pass it wants to see. The fixture starts with
// LastEvent at "xx:xx", which equals no clock time.
struct NextEventCase {
  const char* name;
  std::vector<std::string> lines;
  int h, m;
  const char* lastEvent;
  const char* time;
  uint8_t flags;
  const char* param;
};
void PrintTo(const NextEventCase& c, std::ostream* os) { *os << c.name; }

class FindNextEventTest : public InputTest, public ::testing::WithParamInterface<NextEventCase> {};

TEST_P(FindNextEventTest, Chooses) {
  const NextEventCase& c = GetParam();
  WriteFile("EVENTS.1", c.lines);
  SetTime(c.h, c.m, 20);
  SessionState& s = *Root->Session;
  s.LastEvent.Time = c.lastEvent;
  FindNextEvent();
  EXPECT_EQ(s.NextEvent.Time.str(), c.time);
  EXPECT_EQ(s.NextEvent.Flags, c.flags);
  EXPECT_EQ(s.NextEvent.Param.str(), c.param);
}

// Start values: "00:00", Flags 1, Param empty.
INSTANTIATE_TEST_SUITE_P(
    Schedules, FindNextEventTest,
    ::testing::Values(
        NextEventCase{"Nearest", {"23:45 BEEP 2", "00:15 LOGOFF"}, 23, 30, "xx:xx", "23:45", 0x08, "2"},
        NextEventCase{"AfterTheLast", {"23:45 BEEP 2", "00:15 LOGOFF"}, 23, 45, "23:45", "00:15", 0x29, ""},
        NextEventCase{"ThroughMidnight", {"00:15 LOGOFF", "23:45 BEEP 2"}, 23, 50, "xx:xx", "00:15", 0x29, ""},
        NextEventCase{"EarlierTodayIsTomorrow", {"11:00 BEEP 1", "13:00 BEEP 2"}, 12, 0, "xx:xx", "13:00", 0x08,
                      "2"},
        NextEventCase{"EqualTimesLaterLineWins", {"12:00 BEEP 1", "12:00 BEEP 3"}, 11, 0, "xx:xx", "12:00", 0x08,
                      "3"},
        NextEventCase{"CurrentMinuteSkipped", {"12:00 BEEP 4", "12:30 BEEP 1"}, 12, 0, "xx:xx", "12:30", 0x08, "1"},
        NextEventCase{"LastEventSkipped", {"12:30 BEEP 4", "13:30 BEEP 1"}, 12, 0, "12:30", "13:30", 0x08, "1"},
        NextEventCase{"TypeTakesItsParameter", {"12:00 type NEWS"}, 11, 0, "xx:xx", "12:00", 0x26, "NEWS"},
        NextEventCase{"ParameterTestedAsKeyword", {"12:00 TYPE RESET"}, 11, 0, "xx:xx", "12:00", 0x11, "RESET"},
        NextEventCase{"LastKeywordSetsTheKind", {"23:00 RESET OFFHOOK"}, 11, 0, "xx:xx", "23:00", 0x90, ""},
        NextEventCase{"RunIsOffline", {"23:00 RUN NIGHTLY"}, 11, 0, "xx:xx", "23:00", 0x17, "NIGHTLY"},
        NextEventCase{"ShortTimeFarthestAway", {"9:00 BEEP 1"}, 11, 0, "xx:xx", "9:00", 0x08, "1"},
        NextEventCase{"ShortTimeLosesToAnyOther", {"9:00 BEEP 1", "10:00 BEEP 2"}, 11, 0, "xx:xx", "10:00", 0x08,
                      "2"},
        NextEventCase{"LongTimeCut", {"12:00:00 BEEP 2"}, 11, 0, "xx:xx", "12:00", 0x08, "2"},
        NextEventCase{"UnreachableTimeFarthest", {"25:00 BEEP 1", "13:00 BEEP 2"}, 11, 0, "xx:xx", "13:00", 0x08,
                      "2"},
        NextEventCase{"OnlyComments", {"; 12:00 BEEP 1", ";nothing"}, 11, 0, "xx:xx", "00:00", 0x01, ""},
        NextEventCase{"NoKeywordSetsOnlyTheTime", {"12:30 HELLO"}, 11, 0, "xx:xx", "12:30", 0x01, ""},
        NextEventCase{"TimeAloneChangesNothing", {"12:30"}, 11, 0, "xx:xx", "00:00", 0x01, ""},
        NextEventCase{"BlankLinesIgnored", {"", "12:30 ONHOOK", ""}, 11, 0, "xx:xx", "12:30", 0x40, ""}),
    [](const ::testing::TestParamInfo<NextEventCase>& info) { return std::string(info.param.name); });

class EventTest : public InputTest {};

TEST_F(EventTest, MissingFileLeavesTheEvent) {
  FindNextEvent();
  EXPECT_EQ(Root->Session->NextEvent.Time.str(), "00:00");
  EXPECT_EQ(Root->Session->NextEvent.Flags, 1);
}

// The minute check at 12:00 for an event of 12:00, after a pass at 11:59.
void DueAtNoon(uint8_t flags, const char* param) {
  SessionState& s = *Root->Session;
  s.NextEvent.Time = "12:00";
  s.NextEvent.Flags = flags;
  s.NextEvent.Param = param;
  // Differs from minute 0, so the next PollSession runs its check. LastEvent is left alone: a test
  // that wants a second firing must reset it first.
  s.LastMinute = 59;
  InputTest::SetTime(12, 0, 5);
}

TEST_F(EventTest, FiresOnceAndNeverTwiceInAMinute) {
  DueAtNoon(0x08, "1");
  PollSession();
  EXPECT_EQ(Root->Session->LastEvent.Time.str(), "12:00");
  EXPECT_EQ(pc::BorderColour(), 4);  // a beep leaves the border red
  // Cleared by hand, since a second firing would show as red again and could not be told from the
  // first.
  pc::SetBorderColour(0);
  PollSession();                      // same minute: no check at all
  SetTime(12, 1, 0);
  PollSession();                      // next minute: NextEvent is done
  EXPECT_EQ(pc::BorderColour(), 0);
}

TEST_F(EventTest, TheTimeOfTheLastEventNeverFires) {
  DueAtNoon(0x08, "1");
  Root->Session->LastEvent.Time = "12:00";
  PollSession();
  EXPECT_EQ(pc::BorderColour(), 0);
}

TEST_F(EventTest, BorderAfterTheEventKinds) {
  struct Case {
    uint8_t flags;
    int border;
  };
  // RunEventAction turns the border red first and back to 0 in its last branch, which 0x11 and
  // 0x23 reach because they lack both 8 and 4. 0x17 has 4 and 2 but not 0x20, and 0x36 has 0x10 as
  // well, so neither shows a file; bit 4 then keeps the red.
  for (Case c : {Case{0x11, 0}, Case{0x23, 0}, Case{0x04, 4}, Case{0x05, 4}, Case{0x17, 4}, Case{0x36, 4}}) {
    SCOPED_TRACE(int(c.flags));
    // The round before copied its 12:00 event here, and equal times would keep this round's event
    // from firing.
    Root->Session->LastEvent.Time = "xx:xx";
    DueAtNoon(c.flags, "X");
    PollSession();
    EXPECT_EQ(pc::BorderColour(), c.border);
  }
}

TEST_F(EventTest, TypeEventShowsItsFileOnlyOnline) {
  WriteFile("NEWS.ANS", {"TODAYS NEWS"});
  DueAtNoon(0x36, "NEWS");  // offline bit set: shows nothing
  PollSession();
  EXPECT_EQ(Row(1), "");
  // The offline event fired too, though it showed nothing, so LastEvent now holds 12:00 and would
  // hold back the next one.
  Root->Session->LastEvent.Time = "xx:xx";
  DueAtNoon(0x26, "NEWS");
  PollSession();
  EXPECT_EQ(Row(1), "TODAYS NEWS");
  EXPECT_EQ(pc::BorderColour(), 4);
}

TEST_F(EventTest, DueEventReadsTheNextAndALogoffEndsTheSession) {
  WriteFile("EVENTS.1", {"23:45 BEEP 2", "00:15 LOGOFF"});
  WriteFile("LOGOFF.ANS", {"GOODBYE FOR TONIGHT"});
  SessionState& s = *Root->Session;
  SetTime(23, 30, 0);
  FindNextEvent();
  s.LastMinute = 29;
  PollSession();
  EXPECT_EQ(s.LastEvent.Time.str(), "xx:xx");

  SetTime(23, 45, 0);
  // The beep is copied to LastEvent before FindNextEvent runs, so the search passes over 23:45 and
  // goes on past midnight to 00:15.
  PollSession();
  EXPECT_EQ(s.LastEvent.Time.str(), "23:45");
  EXPECT_EQ(s.NextEvent.Time.str(), "00:15");
  EXPECT_EQ(s.NextEvent.Flags, 0x29);

  // Flags 0x29 hold both 8 and 1, which sets ForcedLogoff; the minute check then shows LOGOFF and
  // calls Terminate. The capture has to be open before that pass to receive the file's text.
  SetTime(0, 15, 0);
  StartCapture();
  EXPECT_EQ(RunToExit([] { PollSession(); }), 0);
  EXPECT_TRUE(Said("\xFE Forced logoff"));
  EXPECT_NE(dir.read("MOLCAP.1").find("GOODBYE FOR TONIGHT"), std::string::npos);
}

TEST_F(EventTest, OfEqualTimesOnlyTheLastFires) {
  WriteFile("EVENTS.1", {"12:00 BEEP 1", "12:00 BEEP 3"});
  SetTime(11, 0, 0);
  FindNextEvent();
  SessionState& s = *Root->Session;
  EXPECT_EQ(s.NextEvent.Param.str(), "3");
  s.LastMinute = 59;
  SetTime(12, 0, 0);
  PollSession();
  EXPECT_EQ(s.LastEvent.Param.str(), "3");
  // The search after it passes over both lines; nothing is left to fire.
  EXPECT_EQ(s.NextEvent.Param.str(), "3");
  pc::SetBorderColour(0);
  SetTime(12, 0, 0);
  // Makes the check run although the minute is the same as at the last pass. What holds the event
  // back is LastEvent.Time, a time of day without a date.
  s.LastMinute = 59;
  PollSession();  // next day, same minute
  EXPECT_EQ(pc::BorderColour(), 0);
}

}  // namespace
}  // namespace input_test

}  // namespace molvan
