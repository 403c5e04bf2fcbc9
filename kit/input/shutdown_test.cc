/*
 * Runs both ends of a session to their finish and checks what they leave on the local machine:
 * message lines, node status record, log, transcript, heap and exit code. The fixture builds a
 * fresh session over a scratch directory, and a test then picks a remote or a local session, sets
 * the state it needs and calls the end through RunToExit. That helper hands back the exit code, or
 * -1 when the function simply returned. Expected screen output is the fixed closing lines plus a
 * tail that depends on reason and code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kit/core/messages.h"
#include "kit/core/session.h"
#include "kit/input/shutdown.h"
#include "pc/dos/fault.h"
#include "pc/dos/files.h"
#include "pc/dos/system.h"
#include "pc/dos/testdir.h"
#include "pc/video/console.h"
#include "tests/support/testing.h"

namespace molvan {

using namespace testing_support;

namespace {

const std::string kBullet = "\xFE ";

class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKit();
    CreateSessionObjects();
    NodeNumber = 1;
    NodeConfig.SystemPath.assign(dir.path());
    NodeConfig.CapturePath.assign(dir.path());
    DropInfo.DropNode = 1;
    DropInfo.UserName = "Ann Caller";
    DropInfo.SecondsLeft = 600;
    pc::SetClock({2024, 6, 1, 6, 10, 20, 30, 0});
  }
  void TearDown() override { ResetKit(); }

  // A session with a caller on the line (the port ops do nothing with this port type).
  void Remote() {
    // A rate other than 0 takes Terminate into its line branch, where code 99, or 100 without a
    // hang-up, becomes 0 for the closing lines. At rate 0 the code stays as passed and gets an
    // error line.
    NodeConfig.BaudRate = 2400;
    NodeConfig.PortType = 0;
    DropInfo.LocalMode = 0;
  }
  void Local() {
    NodeConfig.BaudRate = 0;
    DropInfo.LocalMode = 1;
  }
  // Terminate shows the reason before the exit code's message, so a tail holding both must list
  // them in that order.
  std::vector<std::string> Closing(std::vector<std::string> tail) {
    std::vector<std::string> lines = {ClosingBanner().str(), MessageRule().str(), kBullet + "Closing Comport."};
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
  }
  NodeStatusRecord NodeStatus() {
    NodeStatusRecord r{};
    std::string bytes = dir.read("NODE.1");
    EXPECT_EQ(bytes.size(), sizeof r);
    // The size check above only records a failure and runs on, so the copy is bounded by the
    // shorter of the two sizes; bytes not read stay zero.
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
  }

  ScratchDir dir;
};

struct TerminateCase {
  const char* what;
  bool remote;
  uint8_t code;
  const char* reason;
  bool hangUp;
  std::vector<std::string> lines;  // after the three closing lines
};

void PrintTo(const TerminateCase& c, std::ostream* os) { *os << c.what; }

class TerminateCases : public ShutdownTest, public ::testing::WithParamInterface<TerminateCase> {};

TEST_P(TerminateCases, LocalLinesNodeStatusAndExitCode) {
  const TerminateCase& c = GetParam();
  c.remote ? Remote() : Local();
  int code = RunToExit([&] { Terminate(c.code, c.reason, c.hangUp); });
  // Terminate changes only its own copy of the code (27 to 0, for example) and exits with the
  // number it was given.
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(pc::LocalMessages(), Closing(c.lines));
  // Released session objects leave Root null, so nothing below may read the session.
  EXPECT_EQ(Root, nullptr);
  EXPECT_EQ(pc::ScreenRows(), 25);
  // The text mode is set before the lines are printed, which puts the banner on the top row; the
  // blanks are the rest of that row.
  EXPECT_EQ(ScreenRow(1), ClosingBanner().str() + "       ");
  NodeStatusRecord r = NodeStatus();
  EXPECT_EQ(r.Status, 0);
  EXPECT_TRUE(r.Activity.empty());
  EXPECT_EQ(r.UserName, "Ann Caller");
  EXPECT_FALSE(dir.exists("LOG1.TXT"));  // UserSession is clear
}

const std::string kError = kBullet + "BBS closed with error: ";

// Code 100 shows how the branches differ. Remote without a hang-up it becomes 0 and only the
// reason is shown; remote with one, the hang-up branch is taken first and 100 keeps its error
// line; a local session keeps it too.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminateCases,
    ::testing::Values(
        TerminateCase{"LostCarrierRemote", true, 0, "Lost carrier", true, {kBullet + "Lost carrier"}},
        TerminateCase{"SysopExitRemote", true, 100, "Sysop exit.", false, {kBullet + "Sysop exit."}},
        TerminateCase{"SysopExitLocal", false, 100, "Sysop exit.", false,
                      {kBullet + "Sysop exit.", kError + "100"}},
        TerminateCase{"Code100WithHangUpRemote", true, 100, "Gone", true, {kBullet + "Gone", kError + "100"}},
        TerminateCase{"Code27Local", false, 27, "Done", true, {kBullet + "Done"}},
        TerminateCase{"Code27Remote", true, 27, "Done", false, {kBullet + "Done"}},
        TerminateCase{"Code99Remote", true, 99, "", false, {}},
        TerminateCase{"Code99Local", false, 99, "", false, {kError + "99"}},
        TerminateCase{"FileNotFound", false, 2, "", false, {kError + "(2) file not found."}},
        TerminateCase{"PathNotFound", false, 3, "", false, {kError + "(3) path not found."}},
        TerminateCase{"AccessDenied", true, 5, "", false, {kError + "(5) access denied."}},
        TerminateCase{"StringTableInvalid", false, 11, "", false, {kBullet + "Stringtable STRSx.x invalid! "}},
        TerminateCase{"UseConv", false, 12, "", false, {kBullet + "Use CONV.EXE to convert STR.TXT to STRSx.x !"}},
        TerminateCase{"DirectoryError", false, 13, "", false, {kBullet + "Error creating directory! "}},
        TerminateCase{"OtherCode", true, 42, "Why", true, {kBullet + "Why", kError + "42"}},
        TerminateCase{"UserTimeout", false, 0, "User timeout", true, {kBullet + "User timeout"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ShutdownTest, ClosingLogLineOnlyForCodeZeroInAUserSession) {
  struct Case {
    uint8_t code;
    bool logged;
  };
  // 27 is turned into 0 before the log check, so it is logged. 100 becomes 0 only later, in the
  // line branch, so it is not.
  for (Case c : {Case{0, true}, Case{27, true}, Case{100, false}, Case{2, false}}) {
    SCOPED_TRACE(int(c.code));
    // Terminate released the last case's session, so each case builds its own.
    ResetKit();
    CreateSessionObjects();
    NodeConfig.SystemPath.assign(dir.path());
    NodeConfig.CapturePath.assign(dir.path());
    DropInfo.DropNode = 1;
    Remote();
    Root->Session->UserSession = true;
    pc::SetClock({2024, 6, 1, 6, 10, 20, 30, 0});
    // Without this, the line logged by one case would still be there for the next.
    pc::FileErase(dir.file("LOG1.TXT"));
    EXPECT_EQ(RunToExit([&] { Terminate(c.code, "Sysop hangup.", true); }), c.code);
    EXPECT_EQ(dir.read("LOG1.TXT"), c.logged ? "10:20:30  BBS Closed (Sysop hangup.)\r\n" : "");
  }
}

TEST_F(ShutdownTest, NoLogInALocalSession) {
  Local();
  // Terminate's own conditions for the log line are met here; it is WriteLog that leaves a local
  // session out.
  Root->Session->UserSession = true;
  EXPECT_EQ(RunToExit([] { Terminate(0, "Sysop hangup.", true); }), 0);
  EXPECT_FALSE(dir.exists("LOG1.TXT"));
}

TEST_F(ShutdownTest, KeepLineChangesNoLocalLines) {
  Remote();
  Root->Session->KeepLine = true;
  EXPECT_EQ(RunToExit([] { Terminate(0, "Lost carrier", true); }), 0);
  EXPECT_EQ(pc::LocalMessages(), Closing({kBullet + "Lost carrier"}));
}

TEST_F(ShutdownTest, TerminateClosesTheCaptureFile) {
  Local();
  // Terminate closes the file only while this flag is set, however open the file is.
  DropInfo.CaptureOn = 1;
  ASSERT_EQ(pc::TextCreate(CaptureFile, dir.path() + "/MOLCAP.1"), 0);
  pc::TextWrite(CaptureFile, "transcript");
  EXPECT_EQ(RunToExit([] { Terminate(0, "", false); }), 0);
  EXPECT_FALSE(CaptureFile.isOpen());
  EXPECT_EQ(dir.read("MOLCAP.1"), "transcript");
  EXPECT_EQ(pc::LocalMessages(), Closing({}));
}

TEST_F(ShutdownTest, TerminateReleasesTheSavedScreenAndHeap) {
  long before = pc::MemAvail();
  ReleaseSessionObjects();
  long empty = pc::MemAvail();
  CreateSessionObjects();
  // Release and creation must balance, or the figure taken between them would be no measure for
  // the heap after Terminate.
  ASSERT_EQ(pc::MemAvail(), before);
  // Taken from the kit's heap, because the release at the session's end has to give it back there
  // for the last check to hold.
  ScreenSaveBuffer = static_cast<SavedScreen*>(pc::HeapAlloc(sizeof(SavedScreen)));
  Local();
  EXPECT_EQ(RunToExit([] { Terminate(0, "", false); }), 0);
  EXPECT_EQ(ScreenSaveBuffer, nullptr);
  EXPECT_EQ(pc::MemAvail(), empty);
}

// KitDone returns to the door, which ends itself; DoorEnd is KitDone and
// then exit code 0. Both are quiet: the transcript kept, no node status,
// no log line, no local message.
TEST_F(ShutdownTest, KitDoneAndDoorEndAreQuiet) {
  struct Case {
    const char* what;
    void (*end)();
    int exitCode;  // -1: returned
  };
  const Case cases[] = {{"KitDone", KitDone, -1}, {"DoorEnd", DoorEnd, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();  // each end starts from a fresh session
    SetUp();
    Local();
    DropInfo.CaptureOn = 1;
    ASSERT_EQ(pc::TextCreate(CaptureFile, dir.path() + "/MOLCAP.1"), 0);
    pc::TextWrite(CaptureFile, "transcript");
    EXPECT_EQ(RunToExit(c.end), c.exitCode);
    EXPECT_EQ(Root, nullptr);
    EXPECT_FALSE(CaptureFile.isOpen());
    EXPECT_EQ(dir.read("MOLCAP.1"), "transcript");
    // The scratch directory outlives both cases, so a file written by either end would still show.
    EXPECT_FALSE(dir.exists("NODE.1"));
    EXPECT_FALSE(dir.exists("LOG1.TXT"));
    EXPECT_TRUE(pc::LocalMessages().empty());
  }
}

// The transcript's last buffer is written at KitDone; when that write or the
// close fails, the door does not end as if all went well.
TEST_F(ShutdownTest, KitDoneEndsThroughTheRunErrorPathWhenTheCaptureCannotBeWritten) {
  struct Case {
    const char* what;
    bool full;   // the disk is full when the last buffer is written
    long fault;  // the file operation that fails (0: none injected)
    int code;
  };
  const Case cases[] = {
      {"DiskFull", true, 0, 101},
      {"CloseFails", false, 1, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetKit();
    CreateSessionObjects();
    Local();
    DropInfo.CaptureOn = 1;
    const std::string path = dir.path() + "/MOLCAP.1";
    ASSERT_EQ(pc::TextCreate(CaptureFile, path), 0);
    ASSERT_EQ(pc::TextWrite(CaptureFile, "transcript"), 0);  // held in the buffer
    // Armed only after the create and the write have succeeded, so that the failure falls within
    // KitDone.
    pc::SetFileFault(c.fault, false);
    int code;
    {
      // Optional, so that only the full-disk case has a limit; the block ends it before the
      // results are checked.
      std::optional<pc_test::FileSizeLimit> full;
      if (c.full) full.emplace(0);
      code = RunToExit(KitDone);
    }
    pc::SetFileFault(0, false);
    // A KitDone that ignored the failure would return and give -1 here.
    EXPECT_EQ(code, c.code);
    EXPECT_FALSE(CaptureFile.isOpen());
    ASSERT_FALSE(pc::LocalMessages().empty());
    EXPECT_EQ(pc::LocalMessages().back().rfind("Runtime error 101: ", 0), 0u) << pc::LocalMessages().back();
    // KitDone copies the file's name before closing it, which lets the message still name the
    // transcript.
    EXPECT_NE(pc::LocalMessages().back().find(path), std::string::npos);
  }
}

}  // namespace

}  // namespace molvan
