// The example door bulletin with a telnet caller: paging answered by the
// caller, the sysop's keys typed on the node's own terminal (the door in
// tmux), the inactivity limit on a fast clock, and the door at rest while
// it waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/e2e/caller.h"
#include "tests/e2e/process.h"
#include "tests/e2e/sysop_terminal.h"
#include "tests/support/testing.h"
#include "tools/board.h"

using namespace molvan;

namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kMore = "More? (Y)es, (N)o, (NS) Non-stop:";
constexpr const char* kPause = "Press any key to continue...";
constexpr const char* kGoodbye = "Thank you for calling Harbour Lights. Goodbye!";
constexpr int kBulletinLines = 65;  // numbered lines after the heading

// "Bulletin line 07." and so on: each line's own marker.
std::string Numbered(int n) {
  char buf[32];
  snprintf(buf, sizeof buf, "Bulletin line %02d.", n);
  return buf;
}

// Node 1 with a telnet caller on COM1 (the emulated UART), a bulletin of a
// heading and 65 numbered lines, and the chat screens.
json BulletinBoard() {
  json b = json::parse(R"({
    "nodes": [{"node": 1,
      "config": {"BoardName": "Harbour Lights", "SysopName": "Ada Sysop", "TextPath": "C:\\BBS\\TEXT",
                 "SystemPath": "C:\\BBS\\SYS", "CapturePath": "C:\\BBS\\CAP", "PortType": 2, "PortNumber": 1,
                 "BaudRate": 38400, "Parity": "N", "DataBits": 8, "StopBits": 1, "Lines25": true,
                 "StatusFore": 15, "StatusBack": 1, "StatusAlertFore": 14,
                 "HangupText": "Thank you for calling Harbour Lights. Goodbye!",
                 "DisplayPaths": ["C:\\BBS\\DISP"]},
      "drop": {"UserName": "Carla Caller", "Location": "Ghent", "Graphics": "ANS", "PageLength": 24,
               "SecondsLeft": 3600, "StartTime": "now", "DropNode": 1, "Language": 1, "StatusLineOn": true,
               "OnlineBaud": "38400", "BaudStr": "38400 telnet"}}],
    "strings": {"language": 1, "entries": {
      "10": "@X0E",
      "11": "@X0B",
      "71": "@X0EPress any key to continue...",
      "72": "@X0BMore? (Y)es, (N)o, (NS) Non-stop:",
      "73": "@X0DThe sysop is picking a file to show you, one moment...",
      "74": "@X0AHere it comes:@X07",
      "200": "@X0C** Only @TIMELEFT@ minute(s) left in this call - please finish up! **@X07"}},
    "files": {
      "C:\\BBS\\DISP\\CHATSTAR.PCB": ["", "@X0E*** @X0F@SYSOP@ has started a chat with you. @X0E***@X07", ""],
      "C:\\BBS\\DISP\\CHATSTA1.PCB": ["", "@X0B--- @X0F@SYSOP@ would like a word with you. @X0B---@X07", ""],
      "C:\\BBS\\DISP\\CHATEND.PCB": ["", "@X0E*** @X0FChat ended. Back to @BOARDNAME@. @X0E***@X07"],
      "C:\\BBS\\DISP\\SPLIT.PCB": ["@CLS@@X0F The sysop writes above, you write below."]
    }
  })");
  json lines = json::array();
  lines.push_back("@X0F== The Harbour Lights bulletin, for @USERNAME@ ==@X07");
  for (int n = 1; n <= kBulletinLines; ++n) lines.push_back("@X07" + Numbered(n) + " News of the harbour, item " +
                                                             std::to_string(n) + ".");
  lines.push_back("@X0AEnd of bulletin.@X07");
  b["files"]["C:\\BBS\\DISP\\BULLETIN.PCB"] = lines;
  return b;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The row and column (from 1) of text on the caller's screen; false when it
// is not there.
bool FindOnScreen(const e2e::TestCaller& caller, const std::string& text, int& row, int& col) {
  for (int r = 1; r <= 25; ++r) {
    std::string line = caller.Row(r);
    size_t at = line.find(text);
    if (at == std::string::npos) continue;
    row = r;
    col = 1;
    for (size_t i = 0; i < at; ++i)
      if ((uint8_t(line[i]) & 0xC0) != 0x80) ++col;  // count characters, not UTF-8 bytes
    return true;
  }
  return false;
}

// True while the process runs (exists and is no zombie).
bool Running(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

class BulletinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(board::WriteBoard(BulletinBoard(), dir.path(), &error)) << error;
  }

  e2e::RunOptions HeadlessOptions() {
    e2e::RunOptions o;
    o.args = {"1", "0"};
    o.cwd = dir.path();
    o.env = {{"MOLVAN", "C:\\BBS"}, {"MOLVAN_DRIVE_C", dir.path()}, {"MOLVAN_CONSOLE", "none"},
             {"MOLVAN_COM1", caller.Wiring()}};
    return o;
  }
  e2e::Child StartHeadless() { return e2e::Start(e2e::ProgramPath("bulletin"), HeadlessOptions()); }

  // The shell command that runs the door on the terminal of a tmux pane, the
  // sysop's keys read there.
  std::string TerminalCommand() {
    return "cd " + e2e::ShellQuote(dir.path()) + " && env MOLVAN='C:\\BBS' MOLVAN_DRIVE_C=" +
           e2e::ShellQuote(dir.path()) + " MOLVAN_CONSOLE=tty TERM=xterm-256color MOLVAN_COM1=" +
           e2e::ShellQuote(caller.Wiring()) + " " + e2e::ShellQuote(e2e::ProgramPath("bulletin")) + " 1 0";
  }

  // Reads from the line until the caller has received `what` (as sent, in
  // code page 437) `times` times.
  bool Received(const std::string& what, size_t times = 1, int timeoutMs = 10000) {
    return caller.WaitFor([&] { return Count(caller.Received(), what) >= times; }, timeoutMs);
  }

  testing_support::ScratchDir dir;
  e2e::TestCaller caller;
};

// The page-end prompt: an empty answer goes on for one more page, N stops
// the display file and the door goes on to its pause prompt.
TEST_F(BulletinTest, PageEndAnsweredNStopsTheBulletin) {
  e2e::Child door = StartHeadless();
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(Received(kMore)) << caller.Screen() << door.Err();
  // The macro in the heading is expanded for the caller.
  EXPECT_THAT(caller.Received(), HasSubstr("== The Harbour Lights bulletin, for Carla Caller =="));
  // A page of 24 rows: the heading and 22 lines, then the prompt on the last
  // row (the count starts at 1).
  EXPECT_THAT(caller.Received(), HasSubstr(Numbered(22)));
  EXPECT_THAT(caller.Received(), Not(HasSubstr(Numbered(23))));
  EXPECT_THAT(caller.Screen(), HasSubstr(kMore));

  caller.Send("\r");
  ASSERT_TRUE(Received(kMore, 2)) << caller.Screen();
  EXPECT_THAT(caller.Received(), HasSubstr(Numbered(45)));
  EXPECT_THAT(caller.Received(), Not(HasSubstr(Numbered(46))));

  caller.Send("N\r");
  ASSERT_TRUE(Received(kPause)) << caller.Screen();
  std::string got = caller.Received();
  EXPECT_THAT(got, Not(HasSubstr(Numbered(46))));
  EXPECT_THAT(got, Not(HasSubstr("End of bulletin.")));
  EXPECT_EQ(Count(got, kMore), 2u);
  // The page-end prompt was erased; the pause prompt stands at the left edge.
  std::string screen = caller.Screen();
  EXPECT_THAT(screen, Not(HasSubstr("More?"))) << screen;
  int row, col;
  ASSERT_TRUE(FindOnScreen(caller, kPause, row, col)) << screen;
  EXPECT_EQ(col, 1);

  caller.Send(" ");
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  EXPECT_TRUE(caller.WaitForHangUp());
  // The door's own end: no goodbye text.
  EXPECT_THAT(caller.Received(), Not(HasSubstr(kGoodbye)));
}

// The console's socket is named by the node number as the kit reads its
// first argument: "0001" is node 1 (the configuration checked is the one
// named as typed, CONFIG.0001), and the sysop finds it at NODE1.SCREEN.
TEST_F(BulletinTest, TheConsoleSocketIsTheNodeTheKitReads) {
  std::filesystem::copy_file(dir.file("BBS/CONFIG.1"), dir.file("BBS/CONFIG.0001"));
  e2e::RunOptions o = HeadlessOptions();
  o.args = {"0001", "0"};
  o.env["MOLVAN_CONSOLE_SOCKET"] = std::nullopt;
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(Received(kMore)) << caller.Screen() << door.Err();
  EXPECT_TRUE(std::filesystem::is_socket(dir.file("BBS/NODE1.SCREEN"))) << door.Err();
  caller.Send("N\r");
  ASSERT_TRUE(Received(kPause)) << caller.Screen();
  caller.Send(" ");
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  EXPECT_FALSE(std::filesystem::exists(dir.file("BBS/NODE1.SCREEN"))) << "removed at the end";
}

// NS (any case) switches paging off: the rest of the file in one go.
TEST_F(BulletinTest, PageEndAnsweredNSShowsTheWholeBulletin) {
  e2e::Child door = StartHeadless();
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(Received(kMore)) << caller.Screen() << door.Err();
  caller.Send("ns\r");
  ASSERT_TRUE(Received(kPause)) << caller.Screen();
  std::string got = caller.Received();
  EXPECT_EQ(Count(got, kMore), 1u) << "a page-end prompt after NS";
  size_t at = 0;
  for (int n = 1; n <= kBulletinLines; ++n) {
    size_t next = got.find(Numbered(n), at);
    ASSERT_NE(next, std::string::npos) << Numbered(n) << " missing or out of order";
    at = next;
  }
  EXPECT_NE(got.find("End of bulletin.", at), std::string::npos);
  EXPECT_LT(got.find("End of bulletin."), got.find(kPause));
  caller.Send("x");
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  EXPECT_TRUE(caller.WaitForHangUp());
}

// The sysop's F1 at the page-end prompt starts a line chat: what the sysop
// types on the node's terminal reaches the caller in the sysop's colour,
// what the caller types reaches the sysop's screen; F1 ends it and the
// prompt goes on as if Enter had been pressed. F2 at the pause prompt
// starts the other chat, ended with ESC.
TEST_F(BulletinTest, LineChatFromTheSysopsKeyboard) {
  e2e::SysopTerminal term(dir.path());
  ASSERT_TRUE(term.Start(TerminalCommand()));
  ASSERT_TRUE(caller.Accept()) << term.Screen();
  ASSERT_TRUE(Received(kMore)) << caller.Screen() << term.Screen();
  ASSERT_TRUE(term.WaitForText("More?")) << term.Screen();

  term.Keys({"F1"});
  ASSERT_TRUE(caller.WaitForText("Ada Sysop has started a chat with you.")) << caller.Screen();
  EXPECT_TRUE(term.WaitForText("Ada Sysop has started a chat with you.")) << term.Screen();
  std::string status = dir.read("BBS/SYS/NODE.1");
  ASSERT_EQ(status.size(), 106u);
  EXPECT_EQ(int(uint8_t(status[71])), 17) << "node status while chatting";

  term.Type("Hello from the sysop");
  term.Keys({"Enter"});
  ASSERT_TRUE(caller.WaitForText("Hello from the sysop")) << caller.Screen() << term.Screen();
  EXPECT_TRUE(term.WaitForText("Hello from the sysop")) << term.Screen();
  int row, col, fg, bg;
  ASSERT_TRUE(FindOnScreen(caller, "Hello from the sysop", row, col));
  EXPECT_EQ(col, 1);
  caller.CellColour(row, col, fg, bg);
  EXPECT_EQ(fg, 11) << "the sysop's colour, string 10 (@X0E)";

  caller.Send("Hi sysop, caller here\r");
  ASSERT_TRUE(term.WaitForText("Hi sysop, caller here")) << term.Screen();
  ASSERT_TRUE(caller.WaitForText("Hi sysop, caller here")) << caller.Screen();
  ASSERT_TRUE(FindOnScreen(caller, "Hi sysop, caller here", row, col));
  caller.CellColour(row, col, fg, bg);
  EXPECT_EQ(fg, 14) << "the caller's colour, string 11 (@X0B)";

  term.Keys({"F1"});
  ASSERT_TRUE(Received("Chat ended. Back to Harbour Lights.")) << caller.Screen();
  // The prompt took the chat's end as Enter: the bulletin goes on to its
  // next page end.
  ASSERT_TRUE(Received(kMore, 2)) << caller.Screen();
  EXPECT_THAT(caller.Received(), HasSubstr(Numbered(23)));
  caller.Send("NS\r");
  ASSERT_TRUE(Received(kPause)) << caller.Screen();
  ASSERT_TRUE(term.WaitForText("Press any key")) << term.Screen();

  term.Keys({"F2"});
  ASSERT_TRUE(caller.WaitForText("Ada Sysop would like a word with you.")) << caller.Screen();
  term.Type("Bye now");
  ASSERT_TRUE(caller.WaitForText("Bye now")) << caller.Screen();
  term.Keys({"Escape"});
  ASSERT_TRUE(Received("Chat ended.", 2)) << caller.Screen();
  // The pause prompt ended with the chat; the door ends normally.
  EXPECT_EQ(term.WaitForExit(), 0) << term.Screen();
  EXPECT_TRUE(caller.WaitForHangUp());
  std::string log = dir.read("BBS/CAP/LOG1.TXT");
  EXPECT_EQ(Count(log, "  Sysop started linechat.\r\n"), 2u) << log;
  EXPECT_EQ(Count(log, "  Sysop ended linechat.\r\n"), 2u) << log;
}

// The sysop's keys that end the session, typed at the page-end prompt.
struct SysopEnd {
  const char* name;
  const char* key;      // tmux's name of the key
  int exitCode;
  const char* reason;   // as the local screen and the log give it
  bool goodbye;         // the hang-up text and a hang-up by the kit
  bool logged;          // "BBS Closed (reason)" in the log
  bool blacklisted;     // the caller's name in BLACKLIS.TXT
};

void PrintTo(const SysopEnd& c, std::ostream* os) { *os << c.name; }

class SysopEndTest : public BulletinTest, public ::testing::WithParamInterface<SysopEnd> {};

TEST_P(SysopEndTest, EndsTheSessionAsTheKeySays) {
  const SysopEnd& c = GetParam();
  e2e::SysopTerminal term(dir.path());
  ASSERT_TRUE(term.Start(TerminalCommand()));
  ASSERT_TRUE(caller.Accept()) << term.Screen();
  ASSERT_TRUE(Received(kMore)) << caller.Screen() << term.Screen();
  ASSERT_TRUE(term.WaitForText("More?")) << term.Screen();
  int pid = term.ProgramPid();
  ASSERT_GT(pid, 0);

  term.Keys({c.key});
  ASSERT_TRUE(caller.WaitForHangUp(15000)) << term.Screen();
  if (c.goodbye) {
    // The kit dropped the line itself: the UART holds DTR down for a second
    // before the program goes on to its end.
    EXPECT_TRUE(Running(pid)) << "the line dropped only when the program ended";
  }
  EXPECT_EQ(term.WaitForExit(), c.exitCode) << term.Screen();

  std::string got = caller.Received();
  if (c.goodbye) {
    EXPECT_THAT(got, HasSubstr(std::string(kGoodbye) + "\r\r"));
  } else {
    EXPECT_THAT(got, Not(HasSubstr("Thank you for calling")));
  }
  // The closing lines stay on the sysop's terminal; in a session with a
  // caller even exit code 100 is no error.
  std::string screen = term.Screen();
  EXPECT_THAT(screen, HasSubstr("Closing Comport."));
  EXPECT_THAT(screen, HasSubstr(std::string("■ ") + c.reason));
  EXPECT_THAT(screen, Not(HasSubstr("closed with error")));

  // Node status: one record, status 0, the caller's name.
  std::string status = dir.read("BBS/SYS/NODE.1");
  ASSERT_EQ(status.size(), 106u);
  EXPECT_EQ(int(uint8_t(status[71])), 0);
  EXPECT_EQ(status.substr(0, 13), "\x0c" "Carla Caller");

  std::string log = dir.read("BBS/CAP/LOG1.TXT");
  if (c.logged) {
    EXPECT_THAT(log, HasSubstr(std::string("  BBS Closed (") + c.reason + ")\r\n"));
  } else {
    EXPECT_THAT(log, Not(HasSubstr("BBS Closed")));
  }
  if (c.blacklisted) {
    EXPECT_EQ(dir.read("BBS/SYS/BLACKLIS.TXT"), "Carla Caller\r\n");
  } else {
    EXPECT_FALSE(dir.exists("BBS/SYS/BLACKLIS.TXT"));
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, SysopEndTest,
                         ::testing::Values(SysopEnd{"AltH", "M-h", 0, "Sysop hangup.", true, true, false},
                                           SysopEnd{"AltX", "M-x", 100, "Sysop exit.", false, false, false},
                                           SysopEnd{"AltL", "M-l", 0, "User lockout.", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller who types nothing is logged off after five minutes, on a clock
// running 60 times faster (faketime). libfaketime does not mix with the
// sanitizers, so a sanitized build skips this.
TEST_F(BulletinTest, ASilentCallerTimesOut) {
#if defined(MOLVAN_SANITIZED)
  GTEST_SKIP() << "the door is built with sanitizers, which do not run under faketime";
#endif
  if (access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  e2e::RunOptions o = HeadlessOptions();
  o.args = {"-f", "+0 x60", e2e::ProgramPath("bulletin"), "1", "0"};
  auto start = std::chrono::steady_clock::now();
  e2e::Child door = e2e::Start("/usr/bin/faketime", o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(Received(kMore)) << caller.Screen() << door.Err();
  // Between 4 and 6 minutes of the door's clock: 4 to 6 seconds here.
  ASSERT_TRUE(caller.WaitForHangUp(30000)) << door.Err();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 3.5) << "the caller was logged off too early";
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  EXPECT_THAT(caller.Received(), HasSubstr(std::string(kGoodbye) + "\r\r"));
  EXPECT_THAT(door.Err(), HasSubstr("■ User timeout"));
  EXPECT_THAT(dir.read("BBS/CAP/LOG1.TXT"), HasSubstr("  BBS Closed (User timeout)\r\n"));
  std::string status = dir.read("BBS/SYS/NODE.1");
  ASSERT_EQ(status.size(), 106u);
  EXPECT_EQ(int(uint8_t(status[71])), 0);
}

// While the door waits at its pause prompt with a caller on the line it
// gives the processor up: a loose check, well below the figures of the
// idle benchmark.
void ExpectIdle(int pid) {
  long ticksPerSecond = sysconf(_SC_CLK_TCK);
  long before = e2e::CpuTicks(pid);
  ASSERT_GE(before, 0);
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  long after = e2e::CpuTicks(pid);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_GE(after, before);
  double share = double(after - before) / double(ticksPerSecond) / wall;
  EXPECT_LT(share, 0.05) << (after - before) << " ticks of CPU in " << wall << " s";
}

TEST_F(BulletinTest, WaitingHeadlessCostsAlmostNoProcessor) {
  e2e::Child door = StartHeadless();
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(Received(kMore)) << door.Err();
  caller.Send("NS\r");
  ASSERT_TRUE(Received(kPause));
  ExpectIdle(door.pid());
  caller.Send("\r");
  EXPECT_EQ(door.Wait(), 0) << door.Err();
}

TEST_F(BulletinTest, WaitingOnTheSysopsTerminalCostsAlmostNoProcessor) {
  e2e::SysopTerminal term(dir.path());
  ASSERT_TRUE(term.Start(TerminalCommand()));
  ASSERT_TRUE(caller.Accept()) << term.Screen();
  ASSERT_TRUE(Received(kMore)) << term.Screen();
  caller.Send("NS\r");
  ASSERT_TRUE(Received(kPause));
  ASSERT_TRUE(term.WaitForText("Press any key")) << term.Screen();
  int pid = term.ProgramPid();
  ASSERT_GT(pid, 0);
  ExpectIdle(pid);
  term.Keys({"Enter"});
  EXPECT_EQ(term.WaitForExit(), 0) << term.Screen();
}

// A caller pastes a line into each chat: it shows on the caller's screen
// at once, however long the sysop has been quiet (the node waits idle for
// the next second between looks at the keyboard then).
TEST_F(BulletinTest, ALinePastedIntoEitherChatShowsAtOnce) {
  e2e::SysopTerminal term(dir.path());
  ASSERT_TRUE(term.Start(TerminalCommand()));
  ASSERT_TRUE(caller.Accept()) << term.Screen();
  ASSERT_TRUE(Received(kMore)) << caller.Screen() << term.Screen();
  ASSERT_TRUE(term.WaitForText("More?")) << term.Screen();
  struct Chat {
    const char* key;
    const char* started;  // on the caller's screen once the chat runs
    const char* end;
    const char* pasted;
    const char* next;  // the prompt that the chat's end, taken as Enter, leads to
    size_t count;      // and how many times it has come by then
  };
  const Chat chats[] = {
      {"F1", "Ada Sysop has started a chat with you.", "F1", "Pasted into line chat in one go: 0123456", kMore, 2},
      {"F3", "The sysop writes above, you write below.", "Escape", "Pasted into split chat in one go: 012345", kPause,
       1},
  };
  for (const Chat& chat : chats) {
    SCOPED_TRACE(chat.key);
    term.Keys({chat.key});
    ASSERT_TRUE(caller.WaitForText(chat.started)) << caller.Screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto sent = std::chrono::steady_clock::now();
    caller.Send(chat.pasted);
    const bool atOnce = caller.WaitForText(chat.pasted, 300);
    if (!atOnce) caller.WaitForText(chat.pasted, 60000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_TRUE(atOnce) << "shown after " << took.count() << " ms\n" << caller.Screen();
    term.Keys({chat.end});
    ASSERT_TRUE(Received(chat.next, chat.count)) << caller.Screen();
  }
  caller.Send(" ");
  EXPECT_EQ(term.WaitForExit(), 0) << term.Screen();
}

// Enter sent as CR LF at the page-end prompt is one key, on the lines that
// boards pass to a door (standard input and output, a raw socket) and on
// the kit's own telnet wiring: the LF does not answer the pause prompt
// that follows, which waits for the caller.
class EnterAsCrLfTest : public BulletinTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EnterAsCrLfTest, AnswersOnePrompt) {
  const std::string wiring = GetParam();
  e2e::RunOptions o = HeadlessOptions();
  std::string program = e2e::ProgramPath("bulletin");
  int port = 0;
  int doorEnd = -1;
  if (wiring == "listen") {
    port = e2e::TestCaller::FreePort();
    ASSERT_NE(port, 0);
    o.env["MOLVAN_COM1"] = "listen:127.0.0.1:" + std::to_string(port);
  } else {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    caller.Adopt(sv[0]);
    caller.SetRaw(true);
    doorEnd = sv[1];
    fcntl(doorEnd, F_SETFD, 0);  // the door inherits it
    const std::string n = std::to_string(doorEnd);
    if (wiring == "stdio") {
      // As a Linux board starts a native door: the shell puts the socket
      // on standard input and output and becomes the door.
      o.env["MOLVAN_COM1"] = "stdio";
      o.args.insert(o.args.begin(), {"-c", "exec \"$0\" \"$@\" <&" + n + " >&" + n + " " + n + "<&-", program});
      program = "/bin/sh";
    } else {
      o.env["MOLVAN_COM1"] = "fd:" + n + ",raw";
    }
  }
  e2e::Child door = e2e::Start(program, o);
  if (doorEnd >= 0) close(doorEnd);  // the door has its own copy
  if (port != 0) {
    ASSERT_TRUE(caller.Connect(port)) << door.Err();
  }
  ASSERT_TRUE(Received(kMore)) << caller.Screen() << door.Err();
  caller.Send("ns\r\n");
  ASSERT_TRUE(Received(kPause)) << caller.Screen() << door.Err();
  EXPECT_FALSE(caller.WaitForHangUp(1000)) << "the pause prompt waits for a key";
  caller.Send("x");
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  EXPECT_THAT(caller.Received(), HasSubstr("End of bulletin."));
}

INSTANTIATE_TEST_SUITE_P(Wirings, EnterAsCrLfTest, ::testing::Values("stdio", "raw", "listen"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
