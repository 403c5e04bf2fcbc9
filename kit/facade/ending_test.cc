// The door author's end hook on every kind of end: what it is told, and
// that what it prints reaches a caller who is still on the line, before
// the board's goodbye and the hang-up.
#include "kit/facade/ending.h"

#include <csignal>
#include <functional>
#include <string>

#include "kit/facade/facade_fixture.h"
#include "pc/dos/system.h"
#include "tests/support/testing.h"

namespace molvan {

namespace {

using facade_test::Ext;
using facade_test::FacadeTest;
using testing_support::RunToExit;
using ::testing::HasSubstr;

// One row for a kind of end: play prepares the session, then door runs until it exits. The exit
// code is checked twice, as the program's own and as the hook was told it.
struct EndCase {
  const char* name;
  std::function<void(FacadeTest&)> play;  // sets the script going
  std::function<void()> door;             // what the door does
  int exitCode;
  const char* reason;
  bool callerOnLine;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndHookTest : public FacadeTest, public ::testing::WithParamInterface<EndCase> {};

// Once the script is used up, the fixture runs the clock a minute per look after 200 idle looks,
// so a case in which nothing else happens ends here in "User timeout".
void Wait() { Pause(); }

TEST_P(EndHookTest, RunsOnceWithTheReason) {
  const EndCase& c = GetParam();
  int runs = 0;
  Ending seen;
  // The hook holds this test's locals by reference, so it must not run after the test; the
  // fixture's TearDown clears it with OnEnd(nullptr).
  OnEnd([&](const Ending& end) {
    ++runs;
    seen = end;
    PrintLine("Saved your game, {}.", GetCaller().alias);
  });
  c.play(*this);
  EXPECT_EQ(RunToExit(c.door), c.exitCode);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen.reason, c.reason);
  EXPECT_EQ(seen.exitCode, c.exitCode);
  EXPECT_EQ(seen.callerOnLine, c.callerOnLine);
  // Seen empties what the line has collected, so its text is taken once and kept for both
  // searches.
  const std::string sent = Seen();
  if (c.callerOnLine) {
    const size_t saved = sent.find("Saved your game, Ann Caller.\n");
    ASSERT_NE(saved, std::string::npos) << sent;
    const size_t bye = sent.find("Bye!");
    // The goodbye may be absent, so the order is checked only when it was sent.
    if (bye != std::string::npos) {
      EXPECT_LT(saved, bye) << "the hook's words come before the goodbye";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndHookTest,
    ::testing::Values(
        EndCase{"DoorEnd", [](FacadeTest&) {}, [] { DoorEnd(); }, 0, "", true},
        EndCase{"HangUp", [](FacadeTest&) {}, [] { HangUp("Caught cheating"); }, 0, "Caught cheating", true},
        EndCase{"UserTimeout", [](FacadeTest&) {}, Wait, 0, "User timeout", true},
        EndCase{"LostCarrier",
                [](FacadeTest& t) {
                  // As a script step this waits for the kit to look for a key, so the carrier
                  // drops during the wait, not before it.
                  t.Then([&t] { pc::LoopbackSetCarrier(t.loop, false); });
                },
                Wait, 0, "Lost carrier", false},
        EndCase{"UsertimeExpired",
                [](FacadeTest&) {
                  Root->Session->TimeAllowed = 30;
                  Root->Session->TimeWarned = true;
                },
                Wait, 0, "Usertime expired", true},
        EndCase{"SysopHangUp", [](FacadeTest& t) { t.SysopPresses(Ext(pc::scan::kAltH)); },
                Wait, 0, "Sysop hangup.", true},
        EndCase{"SysopExit", [](FacadeTest& t) { t.SysopPresses(Ext(pc::scan::kAltX)); },
                Wait, 100, "Sysop exit.", true},
        EndCase{"LockOut",
                [](FacadeTest& t) {
                  // The mark is set before the door runs, while Alt-L stays queued until the kit
                  // looks for a key.
                  MarkUserSession();
                  t.SysopPresses(Ext(pc::scan::kAltL));
                },
                Wait, 0, "User lockout.", true},
        EndCase{"StopSignal",
                [](FacadeTest& t) {
                  pc::AcceptTerminationRequests();
                  t.Then([] { pc::NoteTerminationRequest(SIGTERM); });
                },
                Wait, 0, "Stopped by the host", true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The hook's own end (a wait in it that times out) ends the program
// without running it again.
TEST_F(FacadeTest, AnEndInsideTheHookDoesNotRunItAgain) {
  int runs = 0;
  OnEnd([&](const Ending&) {
    ++runs;
    // No script step is left, so this wait times out and starts a second end while the first is
    // still inside the hook.
    Pause();
  });
  EXPECT_EQ(RunToExit([] { HangUp("First"); }), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(Said("\xFE User timeout"));
}

TEST_F(FacadeTest, AHookThatThrowsDoesNotStopTheEnd) {
  // An int is no std::exception, so it takes the catch-all in RunHook to hold it.
  OnEnd([](const Ending&) { throw 1; });
  EXPECT_EQ(RunToExit([] { DoorEnd(); }), 0);
}

}  // namespace

}  // namespace molvan
