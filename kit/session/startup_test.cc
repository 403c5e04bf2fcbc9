/*
 * Starts KitInit on a MOLVAN board laid out in a scratch directory that serves as drive C: and
 * checks the error exits, the values the session begins with, the screen window and the capture
 * file. A test fills the config and drop records in memory, writes them as CONFIG and MOLDOOR
 * files, sets the command line and runs KitInit through RunToExit; afterwards it reads Root,
 * NodeConfig, DropInfo or the local screen. Nothing in the two records reaches KitInit until they
 * are written, so changes to them come first.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/core/messages.h"
#include "kit/core/session.h"
#include "kit/core/strings.h"
#include "kit/session/startup.h"
#include "pc/dos/files.h"
#include "pc/dos/system.h"
#include "pc/video/console.h"
#include "tests/support/testing.h"
#include "tools/board.h"

namespace molvan {

using namespace testing_support;

namespace {

// A board on drive C: of a scratch directory, home C:\BBS.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKit();
    std::filesystem::create_directories(dir.file("BBS/TEXT"));
    setenv("MOLVAN_DRIVE_C", dir.path().c_str(), 1);
    setenv("MOLVAN", "C:\\BBS", 1);
    config.SystemPath = "C:\\BBS";
    config.TextPath = "C:\\BBS\\TEXT";
    config.CapturePath = "C:\\BBS";
    config.Lines25 = 1;
  }
  void TearDown() override { ResetKit(); }

  // The suffix is text, not a number, so that files such as CONFIG.07 and CONFIG.x can be made. A
  // failed ASSERT leaves only this helper; the test goes on.
  void WriteConfig(const std::string& suffix) {
    ASSERT_TRUE(board::WriteBytes(dir.file("BBS/CONFIG." + suffix), &config, sizeof config));
  }
  void WriteDrop(const std::string& name) {
    ASSERT_TRUE(board::WriteBytes(dir.file("BBS/" + name), &drop, sizeof drop));
  }
  int Start(const std::vector<std::string>& args) {
    SetArgs(args);
    return RunToExit(KitInit);
  }
  std::vector<std::string> ErrorScreen(const std::string& message) {
    return {StartupBanner().str(), MessageRule().str(), message};
  }

  ScratchDir dir;
  NodeConfigRecord config{};
  DropInfoRecord drop{};
};

const std::string kNodeMessage = "\xFE Nodenumber expected on Commandline [1-225]";

TEST_F(StartupTest, MolvanUnsetOrEmptyExitsWithCode1) {
  WriteConfig("1");
  for (bool empty : {false, true}) {
    // The first pass needs ResetKit to remove MOLVAN, which SetUp has set; the second sets it to
    // nothing.
    ResetKit();
    if (empty) setenv("MOLVAN", "", 1);
    EXPECT_EQ(Start({"1"}), 1);
    EXPECT_EQ(pc::LocalMessages(), ErrorScreen("\xFE Set enviromentstring (e.g. SET MOLVAN=C:\\MOLVAN)"));
    EXPECT_EQ(Root, nullptr);
  }
}

TEST_F(StartupTest, ErrorExitClearsTheScreenFirst) {
  // Row 10 lies below the three rows of the message, so the old text goes only if the rest of the
  // screen is cleared too.
  pc::GotoXY(1, 10);
  pc::WriteText("left over by the board");
  unsetenv("MOLVAN");
  EXPECT_EQ(Start({"1"}), 1);
  const std::string env = "\xFE Set enviromentstring (e.g. SET MOLVAN=C:\\MOLVAN)";
  EXPECT_EQ(ScreenRow(1), StartupBanner().str() + std::string(80 - 57, ' '));
  EXPECT_EQ(ScreenRow(2), MessageRule().str() + std::string(4, ' '));
  EXPECT_EQ(ScreenRow(3), env + std::string(80 - env.size(), ' '));
  EXPECT_EQ(ScreenRow(10), std::string(80, ' '));
}

TEST_F(StartupTest, BadNodeNumbersExitWithCode1) {
  const std::vector<std::vector<std::string>> cases = {{"0"}, {"226"}, {"300"}, {"-1"}, {"x"}, {""}, {}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(missing)" : "'" + args[0] + "'");
    // Files for these numbers exist, so the refusal must come from the check of the number and not
    // from a missing configuration.
    for (const char* n : {"0", "226", "300", "-1", "x"}) WriteConfig(n);
    pc::ConsoleReset(25);
    EXPECT_EQ(Start(args), 1);
    EXPECT_EQ(pc::LocalMessages(), ErrorScreen(kNodeMessage));
    EXPECT_EQ(Root, nullptr);
  }
}

TEST_F(StartupTest, Node225IsAccepted) {
  WriteConfig("225");
  EXPECT_EQ(Start({"225"}), -1);
  EXPECT_EQ(NodeNumber, 225);
  ASSERT_NE(Root, nullptr);
  ASSERT_NE(Root->Session, nullptr);
}

TEST_F(StartupTest, MissingConfigurationNamesThePath) {
  EXPECT_EQ(Start({"3"}), 1);
  EXPECT_EQ(pc::LocalMessages(), ErrorScreen("\xFE C:\\BBS\\CONFIG.3 does not exist!"));
}

TEST_F(StartupTest, MissingConfigurationMessageShowsOneBackslash) {
  // KitInit joins MOLVAN and the file name with a backslash of its own, which gives two here; only
  // the message strips the extra one. The 03 appears as typed.
  setenv("MOLVAN", "C:\\BBS\\", 1);
  EXPECT_EQ(Start({"03"}), 1);
  EXPECT_EQ(pc::LocalMessages(), ErrorScreen("\xFE C:\\BBS\\CONFIG.03 does not exist!"));
}

// The host asked the program to end before the node's files were read:
// there is no session to end in order, so the start-up ends as its errors
// do, and writes nothing of the node's.
TEST_F(StartupTest, ARequestBeforeTheNodesFilesAreReadIsAStartUpError) {
  // The request is looked at after the check for CONFIG.1, so without this file the missing-file
  // message would come first.
  WriteConfig("1");
  WriteDrop("MOLDOOR.1");
  pc::AcceptTerminationRequests();
  ASSERT_TRUE(pc::NoteTerminationRequest(SIGTERM));
  EXPECT_EQ(Start({"1"}), 1);
  EXPECT_EQ(pc::LocalMessages(), ErrorScreen("\xFE Stopped by the host during start-up (signal 15)"));
  EXPECT_EQ(Root, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.file("BBS/NODE.1")));
}

TEST_F(StartupTest, LeadingZeroChecksTheTypedNameAndReadsTheNumber) {
  // BoardName tells which file was loaded. The check uses the argument as typed, 07, while loading
  // uses the node number, 7; with both files there the name is still "read".
  config.BoardName = "read";
  WriteConfig("7");
  // Only CONFIG.7 exists: the check of CONFIG.07 fails.
  EXPECT_EQ(Start({"07"}), 1);
  EXPECT_EQ(pc::LocalMessages(), ErrorScreen("\xFE C:\\BBS\\CONFIG.07 does not exist!"));

  ResetKit();
  setenv("MOLVAN_DRIVE_C", dir.path().c_str(), 1);
  setenv("MOLVAN", "C:\\BBS", 1);
  config.BoardName = "checked only";
  WriteConfig("07");
  EXPECT_EQ(Start({"07"}), -1);
  EXPECT_EQ(NodeNumber, 7);
  EXPECT_EQ(NodeConfig.BoardName, "read");
}

TEST_F(StartupTest, QuickInAnyCaseSkipsTheStringTable) {
  WriteConfig("1");
  drop.Language = 1;
  WriteDrop("MOLDOOR.1");
  std::vector<std::string> entries(200);
  for (int k = 1; k <= 200; ++k) entries[k - 1] = "entry " + std::to_string(k);
  ASSERT_TRUE(board::WriteStringTable(dir.file("BBS/TEXT/STRS1.1"), entries));

  struct Case {
    std::vector<std::string> args;
    bool quick;
  };
  // Only the whole second argument counts, in any case: QUICKER and 15 are ordinary arguments and
  // the table is loaded.
  for (const Case& c : std::vector<Case>{{{"1", "quick"}, true},
                                         {{"1", "QuIcK"}, true},
                                         {{"1", "QUICK"}, true},
                                         {{"1", "QUICKER"}, false},
                                         {{"1", "15"}, false},
                                         {{"1"}, false}}) {
    SCOPED_TRACE(c.args.back());
    ResetKit();
    setenv("MOLVAN_DRIVE_C", dir.path().c_str(), 1);
    setenv("MOLVAN", "C:\\BBS", 1);
    ASSERT_EQ(Start(c.args), -1);
    EXPECT_EQ(QuickStart, c.quick);
    EXPECT_EQ(GetString(1).str(), c.quick ? "" : "entry 1");
  }
}

TEST_F(StartupTest, StartValues) {
  config.BaudRate = 0;
  config.PortType = 2;
  WriteConfig("1");
  drop.SecondsLeft = 1234;
  // Given as 0, so that the LocalMode found later comes from SetStartValues, which turns it on for
  // a baud rate of 0.
  drop.LocalMode = 0;
  WriteDrop("MOLDOOR.1");
  pc::SetClock({2024, 3, 5, 2, 14, 5, 9, 0});
  ASSERT_EQ(Start({"1"}), -1);
  SessionState& s = *Root->Session;
  EXPECT_FALSE(s.PagingOn);
  EXPECT_EQ(s.LineCount, 1);
  EXPECT_FALSE(s.UserSession);
  EXPECT_EQ(s.ScreenRows, 25);
  EXPECT_EQ(s.TimeAllowed, 1234);
  EXPECT_EQ(s.NextEvent.Time, "00:00");
  EXPECT_EQ(s.NextEvent.Flags, 1);
  EXPECT_TRUE(s.NextEvent.Param.empty());
  EXPECT_EQ(s.LastEvent.Time, "xx:xx");
  EXPECT_EQ(s.StatusPage, 1);
  EXPECT_EQ(s.KeySource, 0);
  EXPECT_TRUE(s.CarrierCheck);
  EXPECT_TRUE(s.TimeCheck);
  EXPECT_EQ(s.LastLocalKey, "14:05:09");
  EXPECT_EQ(s.DropStamp, 0u);
  EXPECT_TRUE(DropInfo.LocalMode);  // BaudRate 0, whatever PortType says
  // CaptureOn is 0, so OpenCaptureFile has not run and switched the mode to shared.
  EXPECT_EQ(FileOpenMode, kModeReadWrite);
  ASSERT_NE(Root->StringsBlock1, nullptr);
  ASSERT_NE(Root->StringsBlock4, nullptr);
  ASSERT_NE(Root->MciList, nullptr);
  EXPECT_EQ(*Root->MciList, nullptr);
  EXPECT_EQ(Root->FlagCRecord, nullptr);
}

// The events file is read once at start-up: a daytime session knows the
// evening's event instead of the midnight placeholder.
TEST_F(StartupTest, TheNextEventComesFromTheEventsFile) {
  WriteConfig("1");
  drop.DropNode = 1;
  WriteDrop("MOLDOOR.1");
  ASSERT_TRUE(board::WriteLines(dir.file("BBS/EVENTS.1"), {"; the day", "03:00 RESET", "23:55 LOGOFF"}));
  // At 14:05 the 03:00 entry is past and 23:55 is the next one due.
  pc::SetClock({2024, 3, 5, 2, 14, 5, 9, 0});
  ASSERT_EQ(Start({"1"}), -1);
  SessionState& s = *Root->Session;
  EXPECT_EQ(s.NextEvent.Time, "23:55");
  EXPECT_EQ(s.NextEvent.Flags, 0x29);
  EXPECT_EQ(s.LastEvent.Time, "xx:xx");
}

TEST_F(StartupTest, SessionObjectsComeFromTheKitHeap) {
  WriteConfig("1");
  long before = pc::MemAvail();
  ASSERT_EQ(Start({"1"}), -1);
  // A bound, not an exact figure: the session state and 200 texts are the least the start must
  // take from the heap. After the release the figure has to match exactly, so a block that is not
  // given back fails the test.
  EXPECT_LE(pc::MemAvail(), before - long(sizeof(SessionState) + 200 * sizeof(Text)));
  ReleaseSessionObjects();
  EXPECT_EQ(pc::MemAvail(), before);
}

TEST_F(StartupTest, FiftyLinesOnATwentyFiveRowScreenFallBackTo25) {
  config.Lines25 = 0;
  config.Lines50 = 1;
  WriteConfig("1");
  // The 50 rows asked for are more than the screen's 25 plus 1, so KitInit falls back to 25 and
  // turns both line flags round in NodeConfig.
  ASSERT_EQ(Start({"1"}), -1);
  EXPECT_EQ(Root->Session->ScreenRows, 25);
  EXPECT_TRUE(NodeConfig.Lines25);
  EXPECT_FALSE(NodeConfig.Lines50);
  int x1, y1, x2, y2;
  pc::WindowRect(x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({1, 3, 80, 25}));
}

TEST_F(StartupTest, FiftyLinesOnAFiftyRowScreenStay) {
  config.Lines25 = 0;
  config.Lines50 = 1;
  WriteConfig("1");
  // With this screen KitInit compares 50 with 50 + 1, finds it no larger and leaves the setting
  // alone.
  pc::ConsoleReset(50);
  ASSERT_EQ(Start({"1"}), -1);
  EXPECT_EQ(Root->Session->ScreenRows, 50);
  EXPECT_TRUE(NodeConfig.Lines50);
  int x1, y1, x2, y2;
  pc::WindowRect(x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({1, 3, 80, 50}));
}

TEST_F(StartupTest, CursorGoesBackWhereTheBoardLeftIt) {
  WriteConfig("1");
  pc::GotoXY(10, 12);
  ASSERT_EQ(Start({"1"}), -1);
  int col, row;
  pc::ScreenCursor(col, row);
  EXPECT_EQ(col, 10);
  EXPECT_EQ(row, 12);
  // WhereY counts within the window, whose top is screen row 3: row 12 is 12 - 2 = 10.
  EXPECT_EQ(pc::WhereY(), 10);
}

TEST_F(StartupTest, CursorInTheStatusRowsStaysAtTheWindowTop) {
  WriteConfig("1");
  // Row 2 becomes 2 - 2 = 0, outside the window, so the GotoXY changes nothing, the column
  // included, and the cursor stays at the window's top left.
  pc::GotoXY(30, 2);
  ASSERT_EQ(Start({"1"}), -1);
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 1);
}

TEST_F(StartupTest, CaptureIsAppendedToAnExistingFile) {
  WriteConfig("1");
  drop.CaptureOn = 1;
  // The node is 1 and DropNode 4: the capture file is named by DropNode.
  drop.DropNode = 4;
  WriteDrop("MOLDOOR.1");
  ASSERT_TRUE(board::WriteLines(dir.file("BBS/MOLCAP.4"), {"old session"}));
  ASSERT_EQ(Start({"1"}), -1);
  EXPECT_EQ(FileOpenMode, kModeReadWriteShared);
  ASSERT_TRUE(CaptureFile.isOpen());
  pc::TextWriteLine(CaptureFile, "new session");
  pc::TextClose(CaptureFile);
  EXPECT_EQ(dir.read("BBS/MOLCAP.4"), "old session\r\nnew session\r\n");
}

TEST_F(StartupTest, CaptureIsCreatedWhenAbsent) {
  WriteConfig("1");
  drop.CaptureOn = 1;
  drop.DropNode = 4;
  WriteDrop("MOLDOOR.1");
  ASSERT_EQ(Start({"1"}), -1);
  ASSERT_TRUE(CaptureFile.isOpen());
  EXPECT_TRUE(dir.exists("BBS/MOLCAP.4"));
}

TEST_F(StartupTest, CaptureThatCannotBeCreatedIsARunTimeError) {
  // This directory is never made, so creating the file fails in IoCheck and the program ends with
  // 3, not with the 1 of a start-up error.
  config.CapturePath = "C:\\BBS\\NOWHERE";
  WriteConfig("1");
  drop.CaptureOn = 1;
  WriteDrop("MOLDOOR.1");
  EXPECT_EQ(Start({"1"}), 3);
}

TEST_F(StartupTest, ShortConfigurationIsReadError100) {
  // 9999 has to stay below sizeof config: then the file is too short, and the write stays inside
  // the record.
  ASSERT_TRUE(board::WriteBytes(dir.file("BBS/CONFIG.1"), &config, 9999));
  EXPECT_EQ(Start({"1"}), 100);
  ASSERT_FALSE(pc::LocalMessages().empty());
  EXPECT_NE(pc::LocalMessages().back().find("CONFIG.1"), std::string::npos);
}

TEST_F(StartupTest, ShortDropFileIsReadError100) {
  WriteConfig("1");
  ASSERT_TRUE(board::WriteBytes(dir.file("BBS/MOLDOOR.1"), &drop, 1000));
  EXPECT_EQ(Start({"1"}), 100);
  ASSERT_FALSE(pc::LocalMessages().empty());
  EXPECT_NE(pc::LocalMessages().back().find("MOLDOOR.1"), std::string::npos);
}

TEST_F(StartupTest, MissingDropFileLeavesZeros) {
  WriteConfig("1");
  // A MOLDOOR file that is absent is accepted, unlike one that is short; the caller then has no
  // name and no time.
  ASSERT_EQ(Start({"1"}), -1);
  EXPECT_TRUE(DropInfo.UserName.empty());
  EXPECT_EQ(Root->Session->TimeAllowed, 0);
}

TEST(BannerTest, Lengths) {
  EXPECT_EQ(StartupBanner().size(), 57);
  // Only the first 31 of the 57 characters are compared; the length check covers the other 26.
  EXPECT_EQ(StartupBanner().view().substr(0, 31), "MOLVAN UART doorkit Version 1.1");
  EXPECT_EQ(ClosingBanner().size(), 73);
  EXPECT_EQ(ClosingBanner().view().substr(0, 26), "MOLVAN Doorkit Version 1.1");
  EXPECT_EQ(MessageRule().str(), std::string(76, '\xC4'));
}

}  // namespace

}  // namespace molvan
