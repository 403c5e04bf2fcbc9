// Today's terminals on a telnet line: a UTF-8 terminal that agrees to
// CHARSET, one that only the cursor's move over a test character gives
// away (detect, answered by the libvterm screen itself), a code page 437
// terminal and one that answers nothing; the caller's window size as the
// page length (naws); and a client that negotiates nothing, which gets the
// bytes it always got.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>

#include "tests/e2e/caller.h"
#include "tests/e2e/process.h"
#include "tests/e2e/remote_board.h"
#include "tests/support/testing.h"
#include "tools/board.h"

using namespace molvan;

namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kProbe = "\r\xC3\xA9\x1B[6n";
const std::string kWipe = "\r        \r";
const std::string kRow5 = "  1. Åsa Ström               Malmö ░▒▓█                     1.200          300";
const std::string kRow6 = "  2. ┌─┐ Box │ Man └─┘       Zürich ½ ±                       800           20";

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::string Numbered(int n) {
  char buf[32];
  snprintf(buf, sizeof buf, "Line %02d of the bulletin.", n);
  return buf;
}

class TerminalE2eTest : public ::testing::Test {
 protected:
  // Node 1 with a caller on COM1 (through the UART, or the FOSSIL driver
  // with portType 1) and two writers whose names hold accents and
  // box-drawing characters.
  void WriteReportBoard(int portType = 2) {
    json b = e2e::RemoteBoard(portType);
    b["users"] = json::parse(R"([
      {"name": "Åsa Ström", "location": "Malmö ░▒▓█", "messages": 1200, "calls": 300},
      {"name": "┌─┐ Box │ Man └─┘", "location": "Zürich ½ ±", "messages": 800, "calls": 20}])");
    Write(b);
  }
  // The bulletin door's board: the drop file's page length is 24, the
  // bulletin a heading and 40 numbered lines.
  void WriteBulletinBoard() {
    json b = e2e::RemoteBoard(2);
    b["strings"] = {{"language", 1},
                    {"entries", {{"71", "Press any key..."}, {"72", "More? (Y)es, (N)o, (NS) Non-stop:"}}}};
    json lines = json::array({"The bulletin"});
    for (int n = 1; n <= 40; ++n) lines.push_back(Numbered(n));
    b["files"]["C:\\BBS\\DISP\\BULLETIN.PCB"] = lines;
    Write(b);
  }
  void Write(const json& b) {
    std::string error;
    ASSERT_TRUE(board::WriteBoard(b, dir.path(), &error)) << error;
  }
  e2e::RunOptions Door(const std::string& wiring, const std::string& program_args = "3") {
    e2e::RunOptions o;
    o.args = {"1", program_args};
    o.cwd = dir.path();
    o.env = {{"MOLVAN", "C:\\BBS"}, {"MOLVAN_DRIVE_C", dir.path()}, {"MOLVAN_CONSOLE", "none"},
             {"MOLVAN_COM1", wiring}};
    return o;
  }
  testing_support::ScratchDir dir;
};

// How the terminal makes itself known, and what the door should choose.
struct Known {
  const char* name;
  const char* options;   // after the caller's wiring
  bool utf8Terminal;     // the screen reads UTF-8 from the start
  e2e::TestCaller::Reports reports;
  bool utf8;             // the door speaks UTF-8 to it
  const char* said;      // the sysop's start-up line
  int portType = 2;
};
void PrintTo(const Known& k, std::ostream* os) { *os << k.name; }

class KnownTerminalTest : public TerminalE2eTest, public ::testing::WithParamInterface<Known> {};

TEST_P(KnownTerminalTest, ShowsTheReportRight) {
  const Known& k = GetParam();
  WriteReportBoard(k.portType);
  e2e::TestCaller caller;
  caller.SetUtf8(k.utf8Terminal);
  caller.SetReports(k.reports);
  e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door(caller.Wiring() + k.options));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  // The same screen whichever way: every box and accent in its column.
  EXPECT_EQ(caller.Row(1), "                       The Top 3 Best Message Writers!") << caller.Screen();
  EXPECT_EQ(caller.Row(5), kRow5) << caller.Screen();
  EXPECT_EQ(caller.Row(6), kRow6);
  const std::string& got = caller.Received();
  if (k.utf8) {
    EXPECT_THAT(got, HasSubstr("\xC3\x85sa Str\xC3\xB6m"));  // Åsa Ström in UTF-8
  } else {
    EXPECT_THAT(got, HasSubstr("\x8F" "sa Str\x94m"));       // and in code page 437
  }
  EXPECT_THAT(door.Err(), HasSubstr(k.said));
  // detect: the test went first and was wiped before the report.
  EXPECT_EQ(got.substr(0, kProbe.size() + kWipe.size() + 4), kProbe + kWipe + "\x1b[2J");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, KnownTerminalTest,
    ::testing::Values(
        Known{"AgreesToCharset", ",detect", false, {true, true, "XTERM-256COLOR", 80, 25}, true,
              "Line: UTF-8 (telnet CHARSET), terminal XTERM-256COLOR, window 80x25"},
        Known{"DetectedUtf8", ",detect", true, {true, false, "", 0, 0}, true, "Line: UTF-8 (detected)"},
        Known{"DetectedUtf8ThroughTheFossilDriver", ",detect", true, {true, false, "", 0, 0}, true,
              "Line: UTF-8 (detected)", 1},
        Known{"DetectedCodePage437", ",detect", false, {true, false, "ANSI", 0, 0}, false,
              "Line: CP437 (detected), terminal ANSI"},
        Known{"AnswersNothing", ",detect", false, {false, false, "", 0, 0}, false, "Line: CP437"}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that ignores telnet options entirely: the opening negotiation as
// always, then the report at once; nothing is asked, nothing tested.
TEST_F(TerminalE2eTest, AClientThatNegotiatesNothingGetsWhatItAlwaysGot) {
  WriteReportBoard();
  e2e::TestCaller caller;
  caller.SetRaw(true);
  const auto start = std::chrono::steady_clock::now();
  e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door(caller.Wiring()));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitForReceived("Best Message Writers!", 0, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << "no wait for answers";
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  const std::string opening("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x03\xFF\xFD\x00", 15);
  const std::string& got = caller.Received();
  EXPECT_EQ(got.substr(0, opening.size() + 7), opening + "\x1b[2J\x1b[H");
  EXPECT_EQ(Count(got, "\xFF"), 5u) << "the opening's five commands and no others";
  EXPECT_THAT(got, HasSubstr("\x8F" "sa Str\x94m"));
}

// The example door's bulletin for a terminal that agrees to UTF-8 through
// CHARSET: boxes and accents as the board wrote them.
TEST_F(TerminalE2eTest, TheBulletinReachesAUtf8TerminalRight) {
  json b = e2e::RemoteBoard(1);
  b["strings"] = {{"language", 1}, {"entries", {{"71", "Press any key..."}}}};
  b["files"]["C:\\BBS\\DISP\\BULLETIN.PCB"] =
      json::array({"╔════╗ Göteborg", "║ ½ ░ ║ Åsa Ström", "╚════╝ Zürich"});
  Write(b);
  e2e::TestCaller caller;
  caller.SetReports({true, true, "XTERM", 80, 25});
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), Door(caller.Wiring() + ",detect", "0"));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitForText("Press any key...")) << caller.Screen() << door.Err();
  EXPECT_THAT(caller.Screen(), HasSubstr("╔════╗ Göteborg\n║ ½ ░ ║ Åsa Ström\n╚════╝ Zürich"));
  caller.Send(" ");
  EXPECT_EQ(door.Wait(), 0) << door.Err();
}

// naws: the caller's window height is its page length, and follows a
// resize; the bulletin pages by it.
TEST_F(TerminalE2eTest, ThePageLengthFollowsTheCallersWindow) {
  WriteBulletinBoard();
  e2e::TestCaller caller;
  caller.SetReports({true, false, "", 80, 15});
  e2e::RunOptions o = Door(caller.Wiring() + ",naws,detect", "0");
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  const std::string more = "More? (Y)es";
  ASSERT_TRUE(caller.WaitFor([&] { return Count(caller.Received(), more) >= 1; })) << caller.Screen() << door.Err();
  // 15 rows: a page of 14 lines, the prompt on the last (the count starts
  // at 1): the heading and 12 lines.
  EXPECT_THAT(caller.Received(), HasSubstr(Numbered(12)));
  EXPECT_THAT(caller.Received(), Not(HasSubstr(Numbered(13))));
  EXPECT_THAT(door.Err(), HasSubstr("window 80x15"));
  // The window shrinks to 10 rows while the prompt waits: 8 lines a page.
  caller.Resize(80, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitFor([&] { return Count(caller.Received(), more) >= 2; })) << caller.Screen();
  EXPECT_THAT(caller.Received(), HasSubstr(Numbered(20)));
  EXPECT_THAT(caller.Received(), Not(HasSubstr(Numbered(21))));
  door.Signal(SIGKILL);
  door.Wait();
}

// naws with a client that reports no window, and a reported window
// without naws: the drop file's page length.
struct PageCase {
  const char* name;
  const char* options;
  int rows;  // reported; 0 for none
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class DropFilePageTest : public TerminalE2eTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(DropFilePageTest, PageLengthHolds) {
  const PageCase& c = GetParam();
  WriteBulletinBoard();
  e2e::TestCaller caller;
  caller.SetReports({true, false, "", c.rows ? 80 : 0, c.rows});
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), Door(caller.Wiring() + c.options, "0"));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitFor([&] { return Count(caller.Received(), "More? (Y)es") >= 1; })) << door.Err();
  EXPECT_THAT(caller.Received(), HasSubstr(Numbered(22)));
  EXPECT_THAT(caller.Received(), Not(HasSubstr(Numbered(23))));
  door.Signal(SIGKILL);
  door.Wait();
}

INSTANTIATE_TEST_SUITE_P(Windows, DropFilePageTest,
                         ::testing::Values(PageCase{"NawsWithoutAReport", ",naws,detect", 0},
                                           PageCase{"AReportWithoutNaws", ",detect", 15}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
