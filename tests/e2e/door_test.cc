// The top-writers door run as a board runs it, headless, on boards written
// by the board tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/e2e/process.h"
#include "tests/support/testing.h"
#include "tools/board.h"

using namespace molvan;

namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// A local node 1 with capture on, and a handful of users.
json LocalBoard() {
  // The users are chosen for the ranking: Ann and Bob tie at 1200, the second name and location
  // look like control codes, and the excluded user has the highest count, so she would lead the
  // list if she were let in.
  return json::parse(R"({
    "nodes": [{"node": 1,
      "config": {"BoardName": "Harbour Lights", "SysopName": "Ada Sysop", "TextPath": "C:\\BBS\\TEXT",
                 "SystemPath": "C:\\BBS\\SYS", "CapturePath": "C:\\BBS\\CAP", "BaudRate": 0,
                 "StatusFore": 15, "StatusBack": 1, "StatusAlertFore": 14, "Lines25": true,
                 "DisplayPaths": ["C:\\BBS\\DISP"]},
      "drop": {"UserName": "Carla Caller", "Location": "Ghent", "Graphics": "ANS", "PageLength": 24,
               "SecondsLeft": 3600, "StartTime": "now", "DropNode": 1, "Language": 1,
               "StatusLineOn": true, "CaptureOn": true}}],
    "users": [
      {"name": "Ann Lee", "location": "Oslo", "messages": 1200, "calls": 300},
      {"name": "@HANGUP@", "location": "@CLS@@X1F", "messages": 900, "calls": 90},
      {"name": "Bob Stone", "location": "Lyon", "messages": 1200, "calls": 20},
      {"name": "Hidden Hand", "location": "Nowhere", "messages": 99999, "calls": 1, "excluded": true}
    ],
    "stats": [{"calls": 1000, "messages": 5000}, {"calls": 234, "messages": 1234567}],
    "strings": {"language": 1, "entries": {"71": "Press a key", "72": "More?", "200": "Time is short!"}}
  })");
}

// Each test gets a new fixture and with it its own scratch directory, which the door sees as drive
// C. That is why C:\BBS\CAP is read back as BBS/CAP.
class DoorTest : public ::testing::Test {
 protected:
  void WriteBoard(const json& description) {
    std::string error;
    // A failed ASSERT leaves only this helper, which must return void for it; the test body goes
    // on.
    ASSERT_TRUE(board::WriteBoard(description, dir.path(), &error)) << error;
  }
  e2e::RunResult RunDoor(std::vector<std::string> args,
                         std::map<std::string, std::optional<std::string>> env = {}) {
    e2e::RunOptions o;
    o.args = std::move(args);
    o.cwd = dir.path();
    o.env = {{"MOLVAN", "C:\\BBS"}, {"MOLVAN_DRIVE_C", dir.path()}, {"MOLVAN_CONSOLE", "none"}};
    // Entries given by the test replace the defaults above. An empty optional is handed on as
    // such, distinct from an empty string.
    for (auto& [k, v] : env) o.env[k] = v;
    return e2e::Run(e2e::ProgramPath("topwriters"), o);
  }
  testing_support::ScratchDir dir;
};

TEST_F(DoorTest, LocalSessionWritesTheReportToTheCaptureFileAndEndsWithZero) {
  WriteBoard(LocalBoard());
  e2e::RunResult r = RunDoor({"1", "5"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string capture = dir.read("BBS/CAP/MOLCAP.1");
  std::vector<std::string> lines;
  // Collects only lines closed by CR LF; a tail without one would not be counted.
  for (size_t at = 0, end; (end = capture.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(capture.substr(at, end - at));
  // Four heading lines (0-3), five ranks (4-8) and two closing lines (9-10) make 11.
  ASSERT_EQ(lines.size(), 4u + 5u + 2u) << capture;
  // The screen clear reaches the transcript as the caller's terminal got it.
  EXPECT_EQ(lines[0], "\x1b[2J\x1b[H                       The Top 5 Best Message Writers!");
  EXPECT_EQ(lines[2], " N#  User                    Location                    Messages        Calls");
  // Equal counts keep the order of USERS.DAT; the excluded user is not there.
  EXPECT_EQ(lines[4], "  1. Ann Lee                 Oslo                           1.200          300");
  EXPECT_EQ(lines[5], "  2. Bob Stone               Lyon                           1.200           20");
  // A caller-chosen name is shown as it is stored, and acts on nothing.
  EXPECT_EQ(lines[6], "  3. @HANGUP@                @CLS@@X1F                        900           90");
  // Only three users qualify, so the remaining ranks up to the requested five are printed with no
  // name and zero counts.
  EXPECT_EQ(lines[8], "  5.                                                            0            0");
  // The totals add both stats records. Calls are 1000 + 234 = 1234; messages are 5000 + 1234567 =
  // 1239567, of which the line shows the last six digits.
  EXPECT_EQ(lines[10], "   Total Messages Posted: [239.567] <-=( )=-> Total System Calls: [  1.234]");
  EXPECT_THAT(capture, Not(HasSubstr("Hidden Hand")));
}

// Without the users entry the door finds no USERS.DAT. It reports this on the error stream but
// still ends with 0, unlike the startup errors, which end with 1.
TEST_F(DoorTest, MissingUserBaseGivesTheLocalMessageAndZero) {
  json b = LocalBoard();
  b.erase("users");
  WriteBoard(b);
  e2e::RunResult r = RunDoor({"1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.err, HasSubstr("File not found [C:\\BBS\\SYS\\USERS.DAT]"));
  EXPECT_THAT(r.err, HasSubstr("MOLVAN UART doorkit Version 1.1"));
  // Local only: the capture file has no line of it.
  EXPECT_THAT(dir.read("BBS/CAP/MOLCAP.1"), Not(HasSubstr("File not found")));
}

TEST_F(DoorTest, StartupErrorsEndWithCodeOneAndSayWhy) {
  WriteBoard(LocalBoard());
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> molvan;
    const char* message;
  } cases[] = {
      {{"1"}, std::nullopt, "Set enviromentstring (e.g. SET MOLVAN=C:\\MOLVAN)"},
      {{"1"}, "", "Set enviromentstring (e.g. SET MOLVAN=C:\\MOLVAN)"},
      {{}, "C:\\BBS", "Nodenumber expected on Commandline [1-225]"},
      {{"226"}, "C:\\BBS", "Nodenumber expected on Commandline [1-225]"},
      {{"x"}, "C:\\BBS", "Nodenumber expected on Commandline [1-225]"},
      {{"2"}, "C:\\BBS\\", "C:\\BBS\\CONFIG.2 does not exist!"},
      {{"02"}, "C:\\BBS", "C:\\BBS\\CONFIG.02 does not exist!"},
  };
  for (const Case& c : cases) {
    e2e::RunResult r = RunDoor(c.args, {{"MOLVAN", c.molvan}});
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // 76 line characters of three UTF-8 bytes each. A substring match also accepts a longer rule.
    std::string rule;
    for (int i = 0; i < 76; ++i) rule += "\u2500";
    EXPECT_THAT(r.err, HasSubstr(rule));
    EXPECT_THAT(r.err, HasSubstr(std::string("\u25A0 ") + c.message));
    EXPECT_EQ(r.out, "") << "nothing reaches a caller";
  }
}

// The single byte in CONFIG.01 is far too short to be a configuration, so a clean exit shows that
// the settings came from CONFIG.1. The capture file is likewise numbered 1 and not 01.
TEST_F(DoorTest, NodeNumberWithALeadingZeroReadsTheNodesFiles) {
  WriteBoard(LocalBoard());
  // CONFIG.01 must exist for the check; every other file uses node 1.
  ASSERT_TRUE(board::WriteBytes(dir.file("BBS/CONFIG.01"), "x", 1));
  e2e::RunResult r = RunDoor({"01", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(dir.read("BBS/CAP/MOLCAP.1"), HasSubstr("The Top 3 Best"));
}

TEST_F(DoorTest, AShortConfigurationIsTheReadErrorNamingTheFile) {
  WriteBoard(LocalBoard());
  // Must follow WriteBoard, since it replaces the full CONFIG.1 written there with 500 zero bytes.
  ASSERT_TRUE(board::WriteBytes(dir.file("BBS/CONFIG.1"), std::string(500, '\0').data(), 500));
  e2e::RunResult r = RunDoor({"1"});
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_THAT(r.err, HasSubstr("CONFIG.1"));
  EXPECT_THAT(r.err, HasSubstr("100"));
}

TEST_F(DoorTest, TheSampleBoardRuns) {
  // The path starts from the source directory set at build time, so the test doesn't depend on
  // where it is started.
  std::ifstream in(std::string(MOLVAN_SOURCE_DIR) + "/tools/sample/board.json");
  ASSERT_TRUE(in) << "the sample board ships with the source";
  WriteBoard(json::parse(in));
  e2e::RunResult r = RunDoor({"1", "30"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
