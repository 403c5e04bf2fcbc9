/*
 * Runs KitInit against drop files that other boards write and checks what the session takes from
 * them, or which message and exit code a bad file or switch gives. A typical test writes a drop
 * file into node3, sets the command line, runs KitInit through RunToExit, then reads the global
 * session state or the local screen. The environment, the command line and the kit's globals
 * outlive a start, so a test that starts twice resets the kit in between and sets MOLVAN_DOORDIR
 * again. Faulty starts are mostly table rows run by one parameterised test.
 */
#include "kit/core/shareddropstart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "kit/core/messages.h"
#include "kit/core/session.h"
#include "kit/core/strings.h"
#include "kit/session/startup.h"
#include "pc/dos/system.h"
#include "pc/line/line.h"
#include "pc/video/console.h"
#include "tests/support/testing.h"
#include "tools/board.h"

namespace molvan {

using namespace testing_support;
using ::testing::HasSubstr;

namespace {

std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// A local DOOR32.SYS for node 3.
const std::vector<std::string> kLocal32 = {"0", "0", "0", "Harness BBS", "2", "Test Caller",
                                           "tester", "30", "546", "1", "3"};

// A door started by a board that writes DOOR32.SYS, DOOR.SYS or DORINFO1.DEF
// into a node directory; the door's own directory is another.
class SharedDropStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKit();
    pc::LinesReset();
    // Two directories keep the drop file apart from the door's own files, so a path taken from the
    // wrong one shows up.
    std::filesystem::create_directories(dir.file("node3"));
    std::filesystem::create_directories(dir.file("door"));
    setenv("MOLVAN_DOORDIR", dir.file("door").c_str(), 1);
  }
  void TearDown() override {
    ResetKit();
    pc::LinesReset();
    // The SerialPortNotWired row expects MOLVAN_COM2 to be unset, so no value may pass from one
    // test to the next.
    unsetenv("MOLVAN_COM2");
  }

  std::string WriteDropFile(const std::string& name, const std::string& content) {
    std::string path = dir.file("node3/" + name);
    // EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns a string. The size is passed along, so NUL bytes in the content reach the file.
    EXPECT_TRUE(board::WriteBytes(path, content.data(), content.size()));
    return path;
  }
  int Start(const std::vector<std::string>& args) {
    SetArgs(args);
    // The tests read -1 as KitInit having returned with the session up; any other value is the
    // program's exit code.
    return RunToExit(KitInit);
  }
  std::vector<std::string> ErrorScreen(const std::string& message) {
    return {StartupBanner().str(), MessageRule().str(), "\xFE " + message};
  }

  ScratchDir dir;
};

// A request before the session exists ends the start-up with exit code 1,
// as its errors do; the door's directory gets no node status.
TEST_F(SharedDropStartTest, ARequestBeforeTheSessionExistsIsAStartUpError) {
  std::string path = WriteDropFile("DOOR32.SYS", CrLf(kLocal32));
  // KitInit calls AcceptTerminationRequests again, so a request noted here has to survive that
  // second call. SIGHUP is signal 1, the number in the message.
  pc::AcceptTerminationRequests();
  ASSERT_TRUE(pc::NoteTerminationRequest(SIGHUP));
  EXPECT_EQ(Start({"-D", path}), 1);
  EXPECT_EQ(pc::LocalMessages(), ErrorScreen("Stopped by the host during start-up (signal 1)"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("door/NODE.3")));
}

TEST_F(SharedDropStartTest, ALocalDoor32SessionTakesEverythingFromTheFile) {
  std::string path = WriteDropFile("DOOR32.SYS", CrLf(kLocal32));
  ASSERT_EQ(Start({"-D", path}), -1) << ::testing::PrintToString(pc::LocalMessages());
  EXPECT_EQ(NodeNumber, 3);
  EXPECT_EQ(DropInfo.DropNode, 3);
  EXPECT_EQ(DropInfo.UserName.str(), "tester");
  EXPECT_EQ(DropInfo.RealName.str(), "Test Caller");
  EXPECT_EQ(DropInfo.Security, 30);
  // DOOR32.SYS gives minutes and the kit keeps seconds: 546 * 60 is 32760. SetStartValues copies
  // the same figure to TimeAllowed.
  EXPECT_EQ(int32_t(DropInfo.SecondsLeft), 546 * 60);
  EXPECT_EQ(Root->Session->TimeAllowed, 546 * 60);
  EXPECT_EQ(DropInfo.Graphics.str(), "ANS");
  EXPECT_EQ(DropInfo.Language, 1);
  EXPECT_TRUE(DropInfo.LocalMode);
  EXPECT_EQ(int32_t(NodeConfig.BaudRate), 0);
  EXPECT_EQ(NodeConfig.BoardName.str(), "Harness BBS");
  EXPECT_EQ(DropInfo.OnlineBaud.str(), "Local");
  // The paths are the door's directory, not node3 where the drop file lies.
  EXPECT_EQ(NodeConfig.SystemPath.str(), dir.file("door"));
  EXPECT_EQ(NodeConfig.CapturePath.str(), dir.file("door"));
  EXPECT_EQ(NodeConfig.DisplayPaths[4].str(), dir.file("door"));
  // The kit's own English texts stand in for the board's table.
  EXPECT_EQ(GetString(72).str(), "@X0BMore? (Y)es, (N)o, (NS) Non-stop:");
  EXPECT_EQ(GetString(71).str(), "@X0EPress any key to continue...");
  // The status line shows the caller and the minutes left.
  EXPECT_THAT(ScreenRow(1), HasSubstr("User:tester"));
  EXPECT_THAT(ScreenRow(1), HasSubstr("Time:       546"));
  EXPECT_THAT(ScreenRow(1), HasSubstr("[Ascqf-]"));
}

TEST_F(SharedDropStartTest, TheEnvironmentNamesTheFileAndTheArgumentsAreTheDoorsOwn) {
  std::string path = WriteDropFile("door32.sys", CrLf(kLocal32));
  setenv("MOLVAN_DROPFILE", path.c_str(), 1);
  // On a MOLVAN start the 20 would be the node number. With the file named by the environment it
  // is left to the door, and the node is the file's 3.
  ASSERT_EQ(Start({"20"}), -1) << ::testing::PrintToString(pc::LocalMessages());
  EXPECT_EQ(NodeNumber, 3);
  EXPECT_EQ(DoorArgument(1).str(), "20");
  EXPECT_EQ(DoorArgument(2).str(), "");
  ResetKit();
  // No start happens from here on: DoorArgument must find the door's arguments without one,
  // skipping -D and its path.
  SetArgs({"-D", path, "25", "QUICK"});
  EXPECT_EQ(DoorArgument(1).str(), "25");
  EXPECT_EQ(DoorArgument(2).str(), "QUICK");
  ResetKit();
  SetArgs({"4", "30"});
  EXPECT_EQ(DoorArgument(1).str(), "30") << "on a MOLVAN board the node number comes first";
}

TEST_F(SharedDropStartTest, AStringTableInTheDoorDirectoryReplacesTheKitsOwn) {
  std::vector<StringEntry> table(200);
  // Entry k stands at index k - 1. The file's name carries language 1 and node 3, which is what
  // kLocal32 yields.
  for (int k = 1; k <= 200; ++k) table[size_t(k - 1)] = Text("entry " + std::to_string(k));
  ASSERT_TRUE(board::WriteBytes(dir.file("door/STRS1.3"), table.data(), table.size() * sizeof(StringEntry)));
  std::string path = WriteDropFile("DOOR32.SYS", CrLf(kLocal32));
  ASSERT_EQ(Start({"-D", path}), -1);
  EXPECT_EQ(GetString(72).str(), "entry 72");
  EXPECT_EQ(GetString(200).str(), "entry 200");
}

TEST_F(SharedDropStartTest, DorInfoAndDoorSysLocalSessions) {
  std::string dorinfo = WriteDropFile(
      "DORINFO2.DEF", CrLf({"Harness BBS", "Sam", "Sysop", "COM0", "0 BAUD", "0", "Ann", "Lee", "Oslo", "0", "10",
                            "15"}));
  ASSERT_EQ(Start({"-D", dorinfo}), -1);
  EXPECT_EQ(NodeNumber, 2) << "the node of the file's name";
  EXPECT_EQ(DropInfo.UserName.str(), "Ann Lee");
  EXPECT_EQ(DropInfo.Location.str(), "Oslo");
  EXPECT_EQ(NodeConfig.SysopName.str(), "Sam Sysop");
  EXPECT_EQ(DropInfo.Graphics.str(), "ASC");
  EXPECT_EQ(int32_t(DropInfo.SecondsLeft), 900);

  ResetKit();
  pc::LinesReset();
  setenv("MOLVAN_DOORDIR", dir.file("door").c_str(), 1);
  std::vector<std::string> doorSys(52, "");
  doorSys[0] = "COM0:";
  doorSys[3] = "5";
  doorSys[9] = "Bea Smith";
  doorSys[10] = "Lyon";
  doorSys[17] = "600";
  doorSys[19] = "GR";
  doorSys[20] = "40";
  std::string path = WriteDropFile("DOOR.SYS", CrLf(doorSys));
  ASSERT_EQ(Start({"-D", path}), -1);
  EXPECT_EQ(NodeNumber, 5);
  EXPECT_EQ(DropInfo.UserName.str(), "Bea Smith");
  EXPECT_EQ(DropInfo.PageLength, 40);
  EXPECT_EQ(int32_t(DropInfo.SecondsLeft), 600);
  EXPECT_TRUE(DropInfo.LocalMode);
}

// -N gives the node a DORINFO name beyond DORINFO9.DEF leaves unclear, and
// overrides the node of any drop file.
TEST_F(SharedDropStartTest, TheNodeSwitchGivesTheNode) {
  const std::string dorinfo =
      WriteDropFile("DORINFOA.DEF", CrLf({"BBS", "Sam", "Sam", "COM0", "0", "0", "A", "B", "C", "1", "30", "20"}));
  ASSERT_EQ(Start({"-D", dorinfo, "-N", "10", "20"}), -1) << ::testing::PrintToString(pc::LocalMessages());
  EXPECT_EQ(NodeNumber, 10);
  EXPECT_EQ(DropInfo.DropNode, 10);
  EXPECT_EQ(DoorArgument(1).str(), "20") << "the door's own arguments come after -N";
  ResetKit();
  setenv("MOLVAN_DOORDIR", dir.file("door").c_str(), 1);
  const std::string door32 = WriteDropFile("DOOR32.SYS", CrLf(kLocal32));
  // The switches come in the other order here, -N before -D, and the result must not depend on it.
  ASSERT_EQ(Start({"-N", "7", "-D", door32}), -1);
  EXPECT_EQ(NodeNumber, 7) << "not the file's node 3";
}

TEST_F(SharedDropStartTest, TheWorkingDirectoryIsTheDoorsWithoutMolvanDoordir) {
  unsetenv("MOLVAN_DOORDIR");
  std::string path = WriteDropFile("DOOR32.SYS", CrLf(kLocal32));
  ASSERT_EQ(Start({"-D", path}), -1);
  EXPECT_EQ(NodeConfig.SystemPath.str(), ".");
  EXPECT_EQ(NodeConfig.TextPath.str(), ".");
}

// One faulty start and the message it must give. The name becomes part of the test's name, so it
// must be unique and is kept to letters and digits; content is a std::string with its own length
// because one row holds NUL bytes.
struct BadStart {
  const char* name;
  std::string file;      // the drop file's name in the node directory; empty: none written
  std::string content;
  std::vector<std::string> extra;  // arguments after -D PATH
  std::string message;   // after "■ "; "@" stands for the drop file's path
};
// gtest prints a parameter through this when a row fails; without it the struct would appear as
// raw bytes.
void PrintTo(const BadStart& c, std::ostream* os) { *os << c.name; }

class SharedDropBadStartTest : public SharedDropStartTest, public ::testing::WithParamInterface<BadStart> {};

TEST_P(SharedDropBadStartTest, ShowsWhatIsWrongAndExitsWithCode1) {
  const BadStart& c = GetParam();
  std::string path = dir.file("node3/" + (c.file.empty() ? std::string("DOOR32.SYS") : c.file));
  if (!c.file.empty()) WriteDropFile(c.file, c.content);
  std::vector<std::string> args = {"-D", path};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  std::string message = c.message;
  // The search goes on behind the inserted path, so a path that holds "@" itself is not expanded
  // again without end.
  for (size_t at = message.find('@'); at != std::string::npos; at = message.find('@', at + path.size()))
    message.replace(at, 1, path);
  EXPECT_EQ(Start(args), 1);
  EXPECT_EQ(pc::LocalMessages(), ErrorScreen(message));
}

// The handle, -1, names no socket, so a start from this file depends on what -W gives.
const std::vector<std::string> kTelnet32 = {"2", "-1", "115200", "Harness BBS", "2", "Test Caller",
                                            "tester", "30", "546", "1", "1"};

INSTANTIATE_TEST_SUITE_P(
    Faults, SharedDropBadStartTest,
    ::testing::Values(
        BadStart{"Missing", "", "", {}, "@ does not exist!"},
        BadStart{"Empty", "DOOR32.SYS", "", {}, "@ is empty"},
        BadStart{"EmptyUnknownName", "dropfile", "", {}, "@ is empty"},
        BadStart{"UnknownFormat", "dropfile", "hello\r\nworld\r\n", {},
                 "@ is no DOOR32.SYS, DOOR.SYS or DORINFO1.DEF drop file"},
        BadStart{"TooFewLines", "DOOR32.SYS", CrLf({"0", "0", "0", "BBS"}), {},
                 "@ line 7: the caller's handle is missing"},
        BadStart{"NumberWithText", "DOOR32.SYS", CrLf({"0", "0", "0", "BBS", "1", "A", "B", "30", "ten"}), {},
                 "@ line 9: the time left is not a number (\"ten\")"},
        BadStart{"OverLongLine", "DOOR32.SYS", CrLf({"0", "0", "0", std::string(400, 'B')}), {},
                 "@ line 4: the line is longer than 255 characters"},
        BadStart{"Binary", "DOOR32.SYS", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), {},
                 "@ line 1: the line holds a NUL byte: this is no text file"},
        BadStart{"HandleMinusOneWithoutWiring", "DOOR32.SYS", CrLf(kTelnet32), {},
                 "@ line 2: handle -1 is no open socket; name the caller's line with -W"},
        BadStart{"HandleThatIsNoSocket", "DOOR32.SYS", CrLf({"2", "0", "115200", "BBS", "2", "A", "tester", "30",
                                                            "546", "1", "1"}),
                 {}, "@ line 2: handle 0 is no open socket; name the caller's line with -W"},
        BadStart{"UnknownWiring", "DOOR32.SYS", CrLf(kTelnet32), {"-W", "pigeon"},
                 "-W pigeon: unknown wiring \"pigeon\""},
        BadStart{"WiringSwitchWithoutValue", "DOOR32.SYS", CrLf(kTelnet32), {"-W"},
                 "-W needs a wiring (for example -W stdio)"},
        BadStart{"NodeSwitchOutOfRange", "DOOR32.SYS", CrLf(kLocal32), {"-N", "300"},
                 "-N needs the node number, 1 to 225 (\"300\")"},
        BadStart{"NodeSwitchNoNumber", "DOOR32.SYS", CrLf(kLocal32), {"-N", "ten"},
                 "-N needs the node number, 1 to 225 (\"ten\")"},
        BadStart{"DorInfoNameBeyondNodeNine", "DORINFOA.DEF",
                 CrLf({"BBS", "Sam", "Sam", "COM0", "0", "0", "A", "B", "C", "1", "30", "20"}), {},
                 "@: boards name the files of nodes 10 and up differently, so the name does not say the node: "
                 "give it with -N NODE"},
        BadStart{"FdWiringOnNoConnectedSocket", "DOOR32.SYS", CrLf(kTelnet32), {"-W", "fd:0,raw"},
                 "-W fd:0,raw: descriptor 0 is no connected socket"},
        BadStart{"SerialPortNotWired", "DORINFO1.DEF",
                 CrLf({"BBS", "Sam", "Sam", "COM2", "57600", "0", "A", "B", "C", "1", "30", "20"}), {},
                 "COM2 is not wired: set MOLVAN_COM2 or name the caller's line with -W"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedDropStartTest, APipeOrADirectoryAsDropFileIsRefusedAtOnce) {
  std::string fifo = dir.file("node3/DOOR32.SYS");
  // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
  // does here, so a start that simply opened the file would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Start({"-D", fifo}), 1) << "no wait for a writer";
  EXPECT_EQ(pc::LocalMessages(), ErrorScreen(fifo + " cannot be read (error 5)"));
  ResetKit();
  setenv("MOLVAN_DOORDIR", dir.file("door").c_str(), 1);
  EXPECT_EQ(Start({"-D", dir.file("node3")}), 1);
  EXPECT_EQ(pc::LocalMessages(), ErrorScreen(dir.file("node3") + " cannot be read (error 5)"));
}

TEST_F(SharedDropStartTest, DropSwitchWithoutPathAndADoorDirectoryThatIsNotThere) {
  EXPECT_EQ(Start({"-D"}), 1);
  EXPECT_EQ(pc::LocalMessages(), ErrorScreen("-D needs the path of the board's drop file"));
  ResetKit();
  std::string path = WriteDropFile("DOOR32.SYS", CrLf(kLocal32));
  // This directory is never created. The drop file itself is good, so only the door's directory
  // can cause the error.
  std::string missing = dir.file("nowhere");
  setenv("MOLVAN_DOORDIR", missing.c_str(), 1);
  EXPECT_EQ(Start({"-D", path}), 1);
  EXPECT_EQ(pc::LocalMessages(), ErrorScreen("MOLVAN_DOORDIR " + missing + " is not a directory"));
}

}  // namespace

}  // namespace molvan
