// The caller as the door author gets it, the door's own arguments, paging
// and the stop a caller asks for at a page end.
#include "kit/facade/caller.h"

#include <string>

#include "kit/facade/facade_fixture.h"
#include "kit/facade/paging.h"
#include "tests/support/testing.h"

namespace molvan {

namespace {

using facade_test::Ext;
using facade_test::FacadeTest;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(FacadeTest, TheCallerFromTheSessionsRecords) {
  DropInfo.UserName = "J\x81rgen";  // code page 437 ü
  DropInfo.RealName = "J\x81rgen Hoffmann";
  DropInfo.Location = "M\x81nchen";
  Root->Session->TimeAllowed = 2700;
  DropInfo.PageLength = 23;
  NodeNumber = 7;
  const Caller c = GetCaller();
  EXPECT_EQ(c.alias, "Jürgen");
  EXPECT_EQ(c.name, "Jürgen Hoffmann");
  EXPECT_EQ(c.location, "München");
  EXPECT_EQ(c.node, 7);
  EXPECT_EQ(c.secondsLeft, 2700);
  EXPECT_TRUE(c.ansi);
  EXPECT_FALSE(c.utf8);
  // The loopback reports no window: 80 columns, the page length and one.
  EXPECT_EQ(c.columns, 80);
  EXPECT_EQ(c.rows, 24);

  DropInfo.RealName = "";
  DropInfo.Graphics = "asc";
  EXPECT_EQ(GetCaller().name, "Jürgen") << "no real name: the alias";
  EXPECT_FALSE(GetCaller().ansi);
}

TEST_F(FacadeTest, TheSecondsLeftAreTheKitsCount) {
  Root->Session->TimeAllowed = 600;
  EXPECT_EQ(GetCaller().secondsLeft, 600);
  pc::AdvanceClock(120);
  EXPECT_EQ(GetCaller().secondsLeft, 480) << "counted now, not at the last wait";
  // The sysop's PgDn takes five minutes while the caller is at a prompt.
  SysopPresses(Ext(pc::scan::kPgDn));
  CallerTypes("\r");
  AskLine("? ");
  EXPECT_EQ(GetCaller().secondsLeft, 180);
}

TEST(Argument, TheDoorsOwnArgumentsOnBothKindsOfBoard) {
  testing_support::ResetKit();
  testing_support::SetArgs({"3", "Ärger", "20"});
  EXPECT_EQ(Argument(1), "Ärger");
  EXPECT_EQ(Argument(2), "20");
  EXPECT_EQ(Argument(3), "");
  setenv("MOLVAN_DROPFILE", "/nowhere/DOOR32.SYS", 1);
  testing_support::SetArgs({"Ärger", "20"});
  EXPECT_EQ(Argument(1), "Ärger");
  unsetenv("MOLVAN_DROPFILE");
}

// N at a page end of the door's own list: StopRequested says so once, and
// the next display file is shown whole.
TEST_F(FacadeTest, AStopAtAPageEndIsForTheListItCameIn) {
  DropInfo.PageLength = 5;
  Paging(true);
  CallerTypes("n\r");
  int printed = 0;
  for (int i = 1; i <= 20; ++i) {
    PrintLine("row {}", i);
    ++printed;
    if (StopRequested()) break;
  }
  EXPECT_EQ(printed, 5);
  EXPECT_FALSE(StopRequested());

  WriteFile("NEWS.ASC", {"one", "two", "three"});
  DropInfo.Graphics = "ASC";
  DropInfo.PageLength = 24;
  Seen();
  Root->Session->StopDisplay = true;  // as if answered after the list
  EXPECT_TRUE(ShowFile("NEWS"));
  EXPECT_EQ(Seen(), "one\ntwo\nthree\n");
}

TEST_F(FacadeTest, PagingOffNeverStops) {
  DropInfo.PageLength = 3;
  Paging(false);
  for (int i = 1; i <= 10; ++i) PrintLine("row {}", i);
  EXPECT_THAT(Seen(), Not(HasSubstr("MORE")));
}

TEST_F(FacadeTest, MarkUserSession) {
  MarkUserSession();
  EXPECT_TRUE(Root->Session->UserSession);
  MarkUserSession(false);
  EXPECT_FALSE(Root->Session->UserSession);
}

}  // namespace

}  // namespace molvan
