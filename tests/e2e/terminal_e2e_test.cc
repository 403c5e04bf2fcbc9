// Today's terminals through the door's start-up and session, with the
// libvterm caller: what each kind of terminal gets by default and how long
// the start waits for it (a UTF-8 terminal that agrees to CHARSET, one
// that only the cursor's move over a test character gives away, a code
// page 437 terminal, one that answers nothing, a raw client, a socket a
// board hands over); the bytes of the clear, the end and bright colours;
// and the caller's window (naws) as the page, over telnet and on a pty,
// at heights of 40 and 14 rows and a width of 60 columns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/caller.h"
#include "tests/e2e/process.h"
#include "tests/e2e/pty_caller.h"
#include "tests/e2e/remote_board.h"
#include "tests/support/testing.h"
#include "tools/board.h"

using namespace molvan;

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kProbe = "\r\xC3\xA9\x1B[6n";
const std::string kWipe = "\r\x1B[K";                      // after the terminal's report
const std::string kWipeUnanswered = "\r\x1B[K\r        \r";  // after none
// The first clear sets the PC's light grey on black, the colour in force.
const std::string kClear = "\x1b[0;37;40m\x1b[2J\x1b[H";
const std::string kRow5 = "  1. Åsa Ström               Malmö ░▒▓█                     1.200          300";
const std::string kRow6 = "  2. ┌─┐ Box │ Man └─┘       Zürich ½ ±                       800           20";
const std::string kMore = "More? (Y)es";

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::string Numbered(int n) {
  return std::string("Line ") + (n < 10 ? "0" : "") + std::to_string(n) + " of the bulletin.";
}

// The highest numbered bulletin line in s (0 for none).
int LastNumbered(const std::string& s) {
  int last = 0;
  for (int n = 1; n <= 99; ++n)
    if (s.find(Numbered(n)) != std::string::npos) last = n;
  return last;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

long Ms(Clock::duration d) { return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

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
  // bulletin a heading and `lines` numbered lines, each padded to `width`.
  void WriteBulletinBoard(int lines = 40, size_t width = 0) {
    json b = e2e::RemoteBoard(2);
    b["strings"] = {{"language", 1},
                    {"entries", {{"71", "Press any key..."}, {"72", "More? (Y)es, (N)o, (NS) Non-stop:"}}}};
    json text = json::array({"The bulletin"});
    for (int n = 1; n <= lines; ++n) {
      std::string line = Numbered(n);
      if (line.size() < width) line += " " + std::string(width - line.size() - 1, '=');
      text.push_back(line);
    }
    b["files"]["C:\\BBS\\DISP\\BULLETIN.PCB"] = text;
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
  std::string Log() const { return ReadFile(dir.file("BBS/CAP/LOG1.TXT")); }
  testing_support::ScratchDir dir;
};

// How the terminal makes itself known, what the door should choose, and
// how long the start may wait for it.
struct Known {
  const char* name;
  const char* options;   // after the caller's wiring
  bool utf8Terminal;     // the screen reads UTF-8 from the start
  e2e::TestCaller::Reports reports;
  bool utf8;             // the door speaks UTF-8 to it
  const char* said;      // the sysop's start-up line, and the log's
  bool tested;           // the cursor test was needed
  int atLeastMs, belowMs;  // from the connection to the first screen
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
  const auto connected = Clock::now();
  ASSERT_TRUE(caller.WaitForReceived("\x1b[2J", 0, 10000)) << door.Err();
  const long waited = Ms(Clock::now() - connected);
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
  EXPECT_THAT(Log(), HasSubstr(k.said)) << "the log keeps what was chosen";
  // The cursor test when it was needed, wiped before the report; the
  // report's clear in the colour in force; the attributes reset at the end.
  const std::string wipe = k.reports.answers ? kWipe : kWipeUnanswered;
  EXPECT_EQ(got.substr(0, got.find(kClear) + kClear.size()), (k.tested ? kProbe + wipe : "") + kClear)
      << testing::PrintToString(got.substr(0, 40));
  EXPECT_TRUE(got.ends_with("\x1b[0m")) << testing::PrintToString(got.substr(got.size() - 20));
  EXPECT_GE(waited, k.atLeastMs);
  EXPECT_LT(waited, k.belowMs);
  RecordProperty("waited_ms", int(waited));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, KnownTerminalTest,
    ::testing::Values(
        Known{"AgreesToCharset", "", false, {true, true, "XTERM-256COLOR", 80, 25}, true,
              "Line: UTF-8 (telnet CHARSET), terminal XTERM-256COLOR, window 80x25", false, 0, 500},
        Known{"DetectedUtf8", "", true, {true, false, "", 0, 0}, true, "Line: UTF-8 (detected)", true, 0, 500},
        Known{"DetectedUtf8ThroughTheFossilDriver", "", true, {true, false, "", 0, 0}, true,
              "Line: UTF-8 (detected)", true, 0, 500, 1},
        Known{"DetectedCodePage437", "", false, {true, false, "ANSI", 0, 0}, false,
              "Line: CP437 (detected), terminal ANSI", true, 0, 500},
        Known{"AnswersNothing", "", false, {false, false, "", 0, 0}, false, "Line: CP437", true, 900, 2000},
        Known{"DetectStillAccepted", ",detect", true, {true, false, "", 0, 0}, true, "Line: UTF-8 (detected)",
              true, 0, 500}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that ignores telnet (a code page 437 terminal here): the opening
// offers go out as always; after a quarter of a second without an answer
// the cursor test follows, which its terminal answers. On a raw line (a
// UTF-8 terminal) the test goes at once; with nodetect the report goes at
// once, as it always did.
struct RawCase {
  const char* name;
  const char* options;
  bool utf8Terminal;
  bool opening;  // the telnet opening reaches it
  bool tested;
  int atLeastMs, belowMs;
};
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class RawClientTest : public TerminalE2eTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawClientTest, GetsTheReport) {
  const RawCase& c = GetParam();
  WriteReportBoard();
  e2e::TestCaller caller;
  caller.SetRaw(true);
  caller.SetUtf8(c.utf8Terminal);
  caller.SetReports({true, false, "", 0, 0});
  e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door(caller.Wiring() + c.options));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  const auto connected = Clock::now();
  ASSERT_TRUE(caller.WaitForReceived("Best Message Writers!", 0, 10000));
  const long waited = Ms(Clock::now() - connected);
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  const std::string opening("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x03\xFF\xFD\x00", 15);
  const std::string& got = caller.Received();
  const std::string start = (c.opening ? opening : "") + (c.tested ? kProbe + kWipe : "") + kClear;
  EXPECT_EQ(got.substr(0, start.size()), start);
  EXPECT_EQ(Count(got, "\xFF"), c.opening ? 5u : 0u) << "the opening's five commands and no others";
  EXPECT_EQ(caller.Row(5), kRow5) << caller.Screen();
  EXPECT_THAT(got, HasSubstr(c.utf8Terminal ? "\xC3\x85sa Str\xC3\xB6m" : "\x8F" "sa Str\x94m"));
  EXPECT_GE(waited, c.atLeastMs);
  EXPECT_LT(waited, c.belowMs);
  RecordProperty("waited_ms", int(waited));
}

INSTANTIATE_TEST_SUITE_P(Clients, RawClientTest,
                         ::testing::Values(RawCase{"OnATelnetLine", "", false, true, true, 200, 900},
                                           RawCase{"OnARawLine", ",raw", true, false, true, 0, 250},
                                           RawCase{"WithNodetect", ",nodetect", false, true, false, 0, 250}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bright yellow, the first writer's colour, on a terminal that draws bold
// as bold: bright for a UTF-8 xterm, which gets the bright code too; a
// silent code page 437 terminal gets the bytes it always got. Either way
// the clear has painted the screen black and the end resets the colours.
TEST_F(TerminalE2eTest, BrightColoursForATerminalOfToday) {
  struct Terminal {
    const char* name;
    e2e::TestCaller::Reports reports;
    int firstName;  // the colour the screen shows for "Åsa Ström"
  } terminals[] = {{"UTF-8 xterm", {true, true, "XTERM-256COLOR", 80, 25}, 11},
                   {"silent code page 437", {false, false, "", 0, 0}, 3}};
  for (const Terminal& t : terminals) {
    SCOPED_TRACE(t.name);
    WriteReportBoard();
    e2e::TestCaller caller;
    caller.SetBoldIsBright(false);
    caller.SetReports(t.reports);
    e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door(caller.Wiring()));
    ASSERT_TRUE(caller.Accept()) << door.Err();
    EXPECT_TRUE(caller.WaitForHangUp(15000));
    EXPECT_EQ(door.Wait(), 0) << door.Err();
    ASSERT_EQ(caller.Row(5), kRow5) << caller.Screen();
    const std::string& got = caller.Received();
    int fg = 0, bg = 0;
    caller.CellColour(5, 6, fg, bg);
    EXPECT_EQ(fg, t.firstName);
    EXPECT_EQ(bg, 0);
    caller.CellColour(25, 80, fg, bg);
    EXPECT_EQ(bg, 0) << "the cleared screen is black, not the terminal's own background";
    if (t.firstName == 11) {
      EXPECT_THAT(got, HasSubstr("\x1b[1;33;40;93m"));
    } else {
      EXPECT_THAT(got, HasSubstr("\x1b[1;33;40m"));
      EXPECT_EQ(got.find(";93m"), std::string::npos) << "the bytes as always";
    }
    EXPECT_TRUE(got.ends_with("\x1b[0m"));
  }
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
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), Door(caller.Wiring(), "0"));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitForText("Press any key...")) << caller.Screen() << door.Err();
  EXPECT_THAT(caller.Screen(), HasSubstr("╔════╗ Göteborg\n║ ½ ░ ║ Åsa Ström\n╚════╝ Zürich"));
  caller.Send(" ");
  EXPECT_EQ(door.Wait(), 0) << door.Err();
}

// naws: the caller's window is its page from the first page on, and
// follows a resize; a line wider than the window counts as the rows it
// takes. At every prompt the screen still shows the page's first line.
struct Window {
  const char* name;
  int columns, rows;
  size_t width;      // the bulletin's lines padded to this
  int firstPage;     // numbered lines on the first page
  int resizeTo;      // rows after a resize at the first prompt; 0 for none
  int secondPage;    // numbered lines on the second page
};
void PrintTo(const Window& w, std::ostream* os) { *os << w.name; }

class CallerWindowTest : public TerminalE2eTest, public ::testing::WithParamInterface<Window> {};

TEST_P(CallerWindowTest, PagesFitTheWindow) {
  const Window& w = GetParam();
  WriteBulletinBoard(99, w.width);
  e2e::TestCaller caller;
  caller.SetScreenFollowsWindow(true);
  caller.SetReports({true, false, "", w.columns, w.rows});
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), Door(caller.Wiring() + ",naws", "0"));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitFor([&] { return Count(caller.Received(), kMore) >= 1; })) << caller.Screen() << door.Err();
  ASSERT_TRUE(caller.WaitForText(kMore)) << caller.Screen();
  const std::string first = caller.Received();
  EXPECT_EQ(LastNumbered(first), w.firstPage) << caller.Screen();
  EXPECT_THAT(caller.Screen(), HasSubstr("The bulletin")) << "nothing of the first page scrolled off";
  EXPECT_THAT(caller.Screen(), HasSubstr(Numbered(w.firstPage)));
  int rows = w.rows;
  if (w.resizeTo) {
    rows = w.resizeTo;
    caller.Resize(w.columns, rows);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitFor([&] { return Count(caller.Received(), kMore) >= 2; })) << caller.Screen();
  ASSERT_TRUE(caller.WaitFor([&] { return Count(caller.Screen(), kMore) >= 1; })) << caller.Screen();
  const int last = LastNumbered(caller.Received());
  EXPECT_EQ(last - w.firstPage, w.secondPage) << caller.Screen();
  EXPECT_THAT(caller.Screen(), HasSubstr(Numbered(w.firstPage + 1))) << "nothing of the second page scrolled off";
  EXPECT_THAT(door.Err(), HasSubstr("window " + std::to_string(w.columns) + "x" + std::to_string(w.rows)));
  door.Signal(SIGKILL);
  door.Wait();
}

// The page is the window's rows less one; the prompt leaves the count at
// 1, the start at 1: a page of rows - 2 numbered lines, the first one also
// holds the heading.
INSTANTIATE_TEST_SUITE_P(
    Windows, CallerWindowTest,
    ::testing::Values(Window{"FortyRows", 80, 40, 0, 37, 0, 38},
                      Window{"FortyRowsShrunkToFourteen", 80, 40, 0, 37, 14, 12},
                      Window{"FourteenRows", 80, 14, 0, 11, 0, 12},
                      // 70 characters on 60 columns: two rows a line.
                      Window{"SixtyColumns", 60, 25, 70, 11, 0, 12}),
    [](const auto& info) { return std::string(info.param.name); });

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
  ASSERT_TRUE(caller.WaitFor([&] { return Count(caller.Received(), kMore) >= 1; })) << door.Err();
  EXPECT_THAT(caller.Received(), HasSubstr(Numbered(22)));
  EXPECT_THAT(caller.Received(), Not(HasSubstr(Numbered(23))));
  door.Signal(SIGKILL);
  door.Wait();
}

INSTANTIATE_TEST_SUITE_P(Windows, DropFilePageTest,
                         ::testing::Values(PageCase{"NawsWithoutAReport", ",naws", 0},
                                           PageCase{"AReportWithoutNaws", "", 15}),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller on a pty (an ssh caller with a ForceCommand, a board's pty):
// the terminal's size is the window, from the first page, and a resize
// (SIGWINCH) sets the next page. The terminal answers the cursor test.
TEST_F(TerminalE2eTest, APtysSizeIsTheWindow) {
  WriteBulletinBoard(99);
  e2e::CookedPty pty(80, 40);
  ASSERT_TRUE(pty.ok());
  pty.Start(e2e::ProgramPath("bulletin"), {"1", "0"},
            {{"MOLVAN", "C:\\BBS"}, {"MOLVAN_DRIVE_C", dir.path()}, {"MOLVAN_CONSOLE", "none"},
             {"MOLVAN_CONSOLE_SOCKET", "off"}, {"MOLVAN_COM1", "stdio,naws"}},
            dir.path());
  ASSERT_TRUE(pty.WaitFor("\x1B[6n")) << pty.Received();
  pty.Send("\x1B[40;3R");  // code page 437: two columns on
  ASSERT_TRUE(pty.WaitFor(kMore)) << pty.Received();
  EXPECT_EQ(LastNumbered(pty.Received()), 37) << "a 40-row window: 38 lines a page";
  pty.Resize(80, 14);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t before = pty.Received().size();
  pty.Send("\r");
  ASSERT_TRUE(pty.WaitFor(kMore, 10000, before)) << pty.Received();
  EXPECT_EQ(LastNumbered(pty.Received()), 37 + 12) << "14 rows: 12 lines a page";
}

// A socket that a board hands over (DOOR32.SYS) gets no telnet of the
// door's own; once the far end sends a telnet command the door speaks
// telnet with it, and asks what a telnet line asks.
TEST_F(TerminalE2eTest, AHandedOverSocketSpeaksTelnetOnceThePeerDoes) {
  for (const bool peerSpeaksTelnet : {false, true}) {
    SCOPED_TRACE(peerSpeaksTelnet ? "the peer speaks telnet" : "a raw peer");
    testing_support::ScratchDir door_dir;
    WriteBulletinBoard(3);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const std::string drop = door_dir.file("DOOR32.SYS");
    std::ofstream(drop) << "2\r\n" << sv[1] << "\r\n38400\r\nHarness BBS\r\n1\r\nTest Er\r\ntester\r\n"
                        << "10\r\n546\r\n1\r\n1\r\n";
    e2e::TestCaller caller;
    caller.Adopt(sv[0]);
    caller.SetReports({true, false, "", 90, 30});
    if (peerSpeaksTelnet) caller.SendRaw(std::string("\xFF\xFB\x1F", 3));  // IAC WILL NAWS
    e2e::RunOptions o;
    o.args = {"-D", drop};
    o.cwd = door_dir.path();
    o.env = {{"MOLVAN", std::nullopt}, {"MOLVAN_CONSOLE", "none"}, {"MOLVAN_DOORDIR", door_dir.path()},
             {"MOLVAN_COM1", std::nullopt}, {"MOLVAN_CONSOLE_SOCKET", "off"}};
    e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), o);
    close(sv[1]);
    ASSERT_TRUE(caller.WaitForText("Press any key")) << caller.Screen() << door.Err();
    caller.Send("x");
    EXPECT_TRUE(caller.WaitForHangUp(15000));
    EXPECT_EQ(door.Wait(), 0) << door.Err();
    if (peerSpeaksTelnet) {
      EXPECT_THAT(caller.Wire(), HasSubstr("\xFF\xFD\x1F")) << "DO NAWS";
      EXPECT_THAT(caller.Wire(), HasSubstr("\xFF\xFD\x18")) << "DO TTYPE";
      EXPECT_THAT(door.Err(), HasSubstr("window 90x30"));
    } else {
      EXPECT_EQ(caller.Wire().find('\xFF'), std::string::npos) << "no telnet of the door's own";
    }
  }
}

}  // namespace
