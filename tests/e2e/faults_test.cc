// The doors when things go wrong: a caller who hangs up in the middle of
// output, at a prompt or in a chat; a disk that fills while capturing; any
// one file operation of a whole session failing, or all of them from some
// point on; the host's hang-up and termination signals; a caller who
// floods the line or holds it with XOFF. Each time the session ends as the
// kit says, with the node status, the log and the capture file whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "pc/front/attach.h"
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

constexpr const char* kPause = "Press any key to continue...";
constexpr const char* kMore = "More? (Y)es, (N)o, (NS) Non-stop:";
constexpr const char* kGoodbye = "Thank you for calling. Goodbye!";
constexpr const char* kOldLog = "09:00:00  An earlier session.\r\n";
constexpr const char* kOldCapture = "An earlier transcript.\r\n";
const std::string kRule = [] {
  std::string r;
  for (int i = 0; i < 76; ++i) r += "\u2500";
  return r;
}();

enum Driver { kFossil = 1, kUart = 2 };

// Node 1 with a telnet caller on COM1, capture on, a bulletin of `lines`
// numbered lines (paging off when noPaging), the chat screens, and two
// users for the top-writers report.
json Board(int portType, int lines, bool noPaging = false) {
  json b = json::parse(R"({
    "nodes": [{"node": 1,
      "config": {"BoardName": "Harbour Lights", "SysopName": "Ada Sysop", "TextPath": "C:\\BBS\\TEXT",
                 "SystemPath": "C:\\BBS\\SYS", "CapturePath": "C:\\BBS\\CAP", "PortNumber": 1,
                 "BaudRate": 38400, "Parity": "N", "DataBits": 8, "StopBits": 1, "Lines25": true,
                 "StatusFore": 15, "StatusBack": 1, "StatusAlertFore": 14,
                 "HangupText": "Thank you for calling. Goodbye!", "DisplayPaths": ["C:\\BBS\\DISP"]},
      "drop": {"UserName": "Carla Caller", "Location": "Ghent", "Graphics": "ANS", "PageLength": 24,
               "SecondsLeft": 3600, "StartTime": "now", "DropNode": 1, "Language": 1, "CaptureOn": true}}],
    "users": [{"name": "Ann Lee", "location": "Oslo", "messages": 1200, "calls": 300},
              {"name": "Bob Stone", "location": "Lyon", "messages": 900, "calls": 20}],
    "stats": [{"calls": 1000, "messages": 5000}],
    "strings": {"language": 1, "entries": {"71": "Press any key to continue...",
                                           "72": "More? (Y)es, (N)o, (NS) Non-stop:"}},
    "files": {
      "C:\\BBS\\DISP\\CHATSTAR.PCB": ["", "*** @SYSOP@ has started a chat with you. ***", ""],
      "C:\\BBS\\DISP\\CHATEND.PCB": ["", "*** Chat ended. ***"]
    }
  })");
  b["nodes"][0]["config"]["PortType"] = portType;
  json bulletin = json::array();
  bulletin.push_back(std::string(noPaging ? "@PAUSEOFF@" : "") + "The bulletin for @USERNAME@");
  for (int n = 1; n <= lines; ++n) {
    char line[96];
    snprintf(line, sizeof line, "Bulletin line %05d. News of the harbour, told at some length.", n);
    bulletin.push_back(line);
  }
  b["files"]["C:\\BBS\\DISP\\BULLETIN.PCB"] = bulletin;
  return b;
}

// An old node status record, as a session before this one left it.
std::string OldNodeStatus() { return std::string(106, '\x07'); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return bool(out);
}

// True when text is nothing but lines ended by CR LF.
bool WholeLines(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
  }
  return true;
}

// The closing local lines of Terminate, in order, on standard error.
void ExpectClosingLines(const std::string& err, const std::string& reason) {
  const size_t banner = err.find("MOLVAN Doorkit Version 1.1");
  ASSERT_NE(banner, std::string::npos) << err;
  const size_t rule = err.find(kRule, banner);
  const size_t closing = err.find("\u25A0 Closing Comport.", banner);
  const size_t why = err.find("\u25A0 " + reason, banner);
  EXPECT_NE(rule, std::string::npos) << err;
  EXPECT_NE(closing, std::string::npos) << err;
  EXPECT_NE(why, std::string::npos) << err;
  EXPECT_LT(rule, closing) << err;
  EXPECT_LT(closing, why) << err;
}

// Resident memory of a process in kB; -1 when it is gone.
long RssKb(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// True while the process runs (exists and is no zombie).
bool Running(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A board in a scratch directory with an old node status, log and
// transcript in place, and the door started for a test caller.
class FaultFixture {
 public:
  explicit FaultFixture(const json& board) {
    std::string error;
    written = board::WriteBoard(board, dir.path(), &error);
    EXPECT_TRUE(written) << error;
    WriteFile(NodeFile(), OldNodeStatus());
    WriteFile(LogFile(), kOldLog);
    WriteFile(CaptureFile(), kOldCapture);
  }
  std::string NodeFile() const { return dir.file("BBS/SYS/NODE.1"); }
  std::string LogFile() const { return dir.file("BBS/CAP/LOG1.TXT"); }
  std::string CaptureFile() const { return dir.file("BBS/CAP/MOLCAP.1"); }

  e2e::RunOptions Options(const std::string& wiring, std::vector<std::string> args = {"1", "0"}) const {
    e2e::RunOptions o;
    o.args = std::move(args);
    o.cwd = dir.path();
    o.env = {{"MOLVAN", "C:\\BBS"}, {"MOLVAN_DRIVE_C", dir.path()}, {"MOLVAN_CONSOLE", "none"},
             {"MOLVAN_CONSOLE_SOCKET", "off"}, {"MOLVAN_COM1", wiring}};
    return o;
  }

  // The end that Terminate gives: node status 0 with the caller's name, the
  // closing log line after the old ones.
  void ExpectTerminated(const std::string& reason) const {
    const std::string node = ReadFile(NodeFile());
    ASSERT_EQ(node.size(), 106u);
    EXPECT_EQ(node[71], 0) << "status";
    EXPECT_EQ(node.substr(1, 12), "Carla Caller");
    const std::string log = ReadFile(LogFile());
    EXPECT_TRUE(WholeLines(log)) << log;
    EXPECT_EQ(log.rfind(kOldLog, 0), 0u) << log;
    EXPECT_THAT(log, HasSubstr("  BBS Closed (" + reason + ")\r\n")) << log;
    EXPECT_EQ(ReadFile(CaptureFile()).rfind(kOldCapture, 0), 0u);
  }

  testing_support::ScratchDir dir;
  bool written = false;
};

// --- The caller goes away -------------------------------------------------

enum class Moment { kOutput, kPrompt };
struct GoneCase {
  const char* name;
  Moment when;
  int driver;
  bool reset;  // the connection is reset instead of closed
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class CallerLeavesTest : public ::testing::TestWithParam<GoneCase> {};

TEST_P(CallerLeavesTest, TheSessionEndsWithLostCarrier) {
  const GoneCase& c = GetParam();
  const bool output = c.when == Moment::kOutput;
  FaultFixture f(Board(c.driver, output ? 4000 : 3, true));
  e2e::TestCaller caller;
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), f.Options(caller.Wiring()));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  if (output) {
    ASSERT_TRUE(caller.WaitFor([&] { return caller.Received().find("Bulletin line 00100") != std::string::npos; }))
        << door.Err();
  } else {
    ASSERT_TRUE(caller.WaitForText(kPause)) << door.Err();
  }
  if (c.reset) caller.Reset();
  else caller.Close();
  EXPECT_EQ(door.Wait(60), 0) << door.Err();
  ExpectClosingLines(door.Err(), "Lost carrier");
  f.ExpectTerminated("Lost carrier");
  if (output) {
    // The transcript has what was printed, up to some line, whole lines.
    const std::string capture = ReadFile(f.CaptureFile());
    EXPECT_THAT(capture, HasSubstr("Bulletin line 00100"));
    EXPECT_TRUE(WholeLines(capture.substr(0, capture.rfind("\r\n") + 2)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CallerLeavesTest,
    ::testing::Values(GoneCase{"InOutputUart", Moment::kOutput, kUart, false},
                      GoneCase{"InOutputFossil", Moment::kOutput, kFossil, false},
                      GoneCase{"InOutputResetUart", Moment::kOutput, kUart, true},
                      GoneCase{"AtThePromptUart", Moment::kPrompt, kUart, false},
                      GoneCase{"AtThePromptFossil", Moment::kPrompt, kFossil, false},
                      GoneCase{"AtThePromptResetFossil", Moment::kPrompt, kFossil, true}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

// The door on the sysop's terminal (tmux): a shell records the terminal's
// settings before and after it, and its exit code.
class SysopTerminalDoor {
 public:
  SysopTerminalDoor(const FaultFixture& f, const std::string& wiring) : f_(f), term_(f.dir.path()) {
    const std::string d = f.dir.path();
    std::string command = "cd " + e2e::ShellQuote(d) + " && exec env -u MOLVAN_CONSOLE_SOCKET MOLVAN='C:\\BBS' " +
                          "MOLVAN_DRIVE_C=" + e2e::ShellQuote(d) + " MOLVAN_CONSOLE=tty MOLVAN_CONSOLE_SOCKET=off " +
                          "MOLVAN_COM1=" + e2e::ShellQuote(wiring) + " TERM=xterm-256color sh -c " +
                          e2e::ShellQuote("stty -a > stty.before; sh -c 'echo $$ > door.pid; exec \"$0\" 1 0' " +
                                          e2e::ShellQuote(e2e::ProgramPath("bulletin")) +
                                          "; echo $? > exit.code; stty -a > stty.after");
    started_ = term_.Start(command);
  }
  bool Started() const { return started_; }
  e2e::SysopTerminal& Term() { return term_; }
  // The door's exit code once the shell has it; -1 after the time.
  int Wait(int timeoutMs = 30000) {
    const std::string file = f_.dir.file("exit.code");
    if (!WaitUntil([&] { return !ReadFile(f_.dir.file("stty.after")).empty(); }, timeoutMs)) return -1;
    return std::atoi(ReadFile(file).c_str());
  }
  std::string SettingsBefore() const { return ReadFile(f_.dir.file("stty.before")); }
  std::string SettingsAfter() const { return ReadFile(f_.dir.file("stty.after")); }
  // The door's process, under the shell.
  int DoorPid() {
    int pid = -1;
    WaitUntil([&] { return (pid = std::atoi(ReadFile(f_.dir.file("door.pid")).c_str())) > 0; }, 5000);
    return pid;
  }

 private:
  const FaultFixture& f_;
  e2e::SysopTerminal term_;
  bool started_ = false;
};

struct ChatCase {
  const char* name;
  const char* key;
  const char* logLine;
};
void PrintTo(const ChatCase& c, std::ostream* os) { *os << c.name; }

class CallerGoneInChatTest : public ::testing::TestWithParam<ChatCase> {};

// The sysop starts a chat from the node's own terminal, the caller hangs
// up in the middle of it: the chat's supervision ends the session, and the
// terminal is as it was before the door.
TEST_P(CallerGoneInChatTest, TheChatEndsWithLostCarrierAndTheTerminalIsBack) {
  const ChatCase& c = GetParam();
  FaultFixture f(Board(kUart, 3));
  e2e::TestCaller caller;
  SysopTerminalDoor door(f, caller.Wiring());
  ASSERT_TRUE(door.Started());
  ASSERT_TRUE(caller.Accept()) << door.Term().Screen();
  ASSERT_TRUE(caller.WaitForText(kPause)) << door.Term().Screen();
  ASSERT_TRUE(door.Term().WaitForText("Press any key")) << door.Term().Screen();
  const size_t before = caller.Received().size();
  door.Term().Keys({c.key});
  ASSERT_TRUE(caller.WaitFor([&] { return caller.Received().size() > before; })) << door.Term().Screen();
  // Some typing from the caller on the way.
  caller.Send("hello sysop");
  ASSERT_TRUE(door.Term().WaitForText("hello sysop")) << door.Term().Screen();
  caller.Close();
  EXPECT_EQ(door.Wait(), 0) << door.Term().Screen();
  EXPECT_THAT(door.Term().Screen(), HasSubstr("\u25A0 Lost carrier"));
  EXPECT_FALSE(door.SettingsBefore().empty());
  EXPECT_EQ(door.SettingsAfter(), door.SettingsBefore()) << "the terminal's settings are put back";
  f.ExpectTerminated("Lost carrier");
  EXPECT_THAT(ReadFile(f.LogFile()), HasSubstr(c.logLine));
}

INSTANTIATE_TEST_SUITE_P(Faults, CallerGoneInChatTest,
                         ::testing::Values(ChatCase{"LineChat", "F1", "  Sysop started linechat.\r\n"},
                                           ChatCase{"SplitChat", "F3", "  Sysop started splitchat.\r\n"}),
                         [](const ::testing::TestParamInfo<ChatCase>& info) { return std::string(info.param.name); });

// --- The disk fills while capturing ----------------------------------------

// The capture directory on a file system of 64 KiB: the bulletin's
// transcript does not fit.
class DiskFullTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (mounted_) umount2(f_.dir.file("BBS/CAP").c_str(), MNT_DETACH);
  }
  bool MountSmallDisk() {
    if (geteuid() != 0) return false;
    const std::string cap = f_.dir.file("BBS/CAP");
    mounted_ = mount("tmpfs", cap.c_str(), "tmpfs", 0, "size=64k") == 0;
    return mounted_;
  }
  // The door ends through the run-time error path: the port shut (the
  // caller's connection closed), the local line naming error 101, and
  // nothing else lost.
  void ExpectDiskFullEnd(e2e::Child& door, e2e::TestCaller& caller) {
    EXPECT_TRUE(caller.WaitForHangUp(30000)) << door.Err();
    EXPECT_EQ(door.Wait(30), 101) << door.Err();
    EXPECT_THAT(door.Err(), HasSubstr("Runtime error 101: disk write failed (C:\\BBS\\CAP\\MOLCAP.1)"));
    EXPECT_EQ(ReadFile(f_.NodeFile()), OldNodeStatus()) << "the node status is left as it was";
    // The log is left as the start-up wrote it: the old lines and the line.
    const std::string log = ReadFile(f_.LogFile()), old = kOldLog;
    EXPECT_EQ(log.rfind(old, 0), 0u) << log;
    EXPECT_THAT(log.substr(std::min(log.size(), old.size())), ::testing::MatchesRegex("[0-9:]{8}  Line: CP437\r\n"))
        << "the log is left as it was";
    const std::string capture = ReadFile(f_.CaptureFile());
    EXPECT_EQ(capture.rfind(kOldCapture, 0), 0u) << "the old transcript is kept";
    EXPECT_THAT(capture, HasSubstr("Bulletin line 00010"));
  }
  FaultFixture f_{Board(kUart, 3000, true)};
  bool mounted_ = false;
};

TEST_F(DiskFullTest, OnAFullFileSystemTheDoorEndsWithError101) {
  if (!MountSmallDisk()) GTEST_SKIP() << "needs root (and the right to mount) for a small tmpfs";
  // The old files live on the small disk too.
  WriteFile(f_.LogFile(), kOldLog);
  WriteFile(f_.CaptureFile(), kOldCapture);
  e2e::TestCaller caller;
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), f_.Options(caller.Wiring()));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ExpectDiskFullEnd(door, caller);
}

// The same through the host's file-size limit, which any user may set.
TEST_F(DiskFullTest, AtTheFileSizeLimitTheDoorEndsWithError101) {
  e2e::TestCaller caller;
  e2e::RunOptions o = f_.Options(caller.Wiring());
  o.args = {"--fsize=65536", e2e::ProgramPath("bulletin"), "1", "0"};
  // SIGXFSZ ignored, as a board does for its doors: the write then fails.
  e2e::Child door = e2e::Start("/bin/sh", [&] {
    e2e::RunOptions s = o;
    s.args = {"-c", "trap '' XFSZ; exec prlimit \"$@\"", "sh"};
    s.args.insert(s.args.end(), o.args.begin(), o.args.end());
    return s;
  }());
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ExpectDiskFullEnd(door, caller);
}

// The top-writers door holds its whole transcript in the capture's buffer
// until it ends: that last write, at the door's normal end, fails at the
// limit too, and the door does not report success.
TEST_F(DiskFullTest, AtTheFileSizeLimitTheCaptureWrittenAtTheNormalEndIsError101) {
  e2e::TestCaller caller;
  e2e::RunOptions o = f_.Options(caller.Wiring(), {"--fsize=1000", e2e::ProgramPath("topwriters"), "1", "15"});
  o.args.insert(o.args.begin(), {"-c", "trap '' XFSZ; exec prlimit \"$@\"", "sh"});
  e2e::Child door = e2e::Start("/bin/sh", o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  EXPECT_TRUE(caller.WaitForHangUp(30000)) << door.Err();
  EXPECT_EQ(door.Wait(30), 101) << door.Err();
  EXPECT_THAT(door.Err(), HasSubstr("Runtime error 101: disk write failed (C:\\BBS\\CAP\\MOLCAP.1)"));
  EXPECT_EQ(ReadFile(f_.CaptureFile()), kOldCapture) << "the old transcript is kept whole";
}

// --- Every file operation of a session fails, one at a time ----------------

struct LoopCase {
  const char* name;
  const char* door;
  std::vector<std::string> args;
  bool persist;
  int driver = kUart;
  bool hangUpAtPrompt = false;  // the caller leaves at the pause prompt
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

// One run of the loop: what the door did with fault n.
struct LoopRun {
  bool injected = false;
  std::string problem;  // empty when the run ended as it may
};

// Checks one run against what may come of a failing file operation.
std::string JudgeRun(const FaultFixture& f, int code, const std::string& err, bool injected, bool answered,
                     bool hungUp, const e2e::TestCaller& caller, const std::string& door) {
  std::ostringstream why;
  if (code < 0) why << "hung (killed after the time); ";
  else if (code >= 128) why << "ended by signal " << code - 128 << "; ";
  if (code > 0 && code < 128) {
    const std::string n = std::to_string(code);
    const bool named = err.find("Runtime error " + n + ":") != std::string::npos ||
                       err.find("BBS closed with error: " + n) != std::string::npos ||
                       err.find("BBS closed with error: (" + n + ")") != std::string::npos ||
                       (code == 1 && err.find("\u25A0 ") != std::string::npos);
    if (!named) why << "exit code " << code << " without a local line naming it; ";
  }
  if (!injected) {
    if (code != 0) why << "no failure injected, yet exit code " << code << "; ";
    if (door == "topwriters" && caller.Screen().find("Ann Lee") == std::string::npos)
      why << "no failure injected, yet no report; ";
    if (door == "bulletin" && !answered) why << "no failure injected, yet no pause prompt; ";
    if (hungUp && ReadFile(f.LogFile()).find("BBS Closed (Lost carrier)") == std::string::npos)
      why << "no failure injected, yet no closing log line; ";
  }
  const std::string node = ReadFile(f.NodeFile());
  if (node.size() != 106) why << "NODE.1 of " << node.size() << " bytes; ";
  const std::string log = ReadFile(f.LogFile());
  if (log.rfind(kOldLog, 0) != 0) why << "the old log lines are lost; ";
  if (!WholeLines(log)) why << "the log has a broken line; ";
  if (ReadFile(f.CaptureFile()).rfind(kOldCapture, 0) != 0) why << "the old transcript is lost; ";
  for (const auto& e : std::filesystem::directory_iterator(f.dir.file("BBS/SYS")))
    if (e.path().filename().string()[0] == '.') why << "left behind: " << e.path().filename() << "; ";
  return why.str();
}

// Where a hung door's threads are, for the report (when gdb is there).
std::string Stacks(int pid) {
  std::string out;
  FILE* p = popen(("gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt' 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

LoopRun RunWithFault(const LoopCase& c, long n) {
  LoopRun run;
  FaultFixture f(Board(c.driver, 1));
  e2e::TestCaller caller;
  // The caller types Enter whenever the door is quiet: no quiet fitting of
  // the terminal before the session.
  e2e::RunOptions o = f.Options(caller.Wiring() + ",nodetect", c.args);
  o.env["MOLVAN_FAIL_FILE_OP"] = std::to_string(n) + (c.persist ? ",persist" : "");
  e2e::Child door = e2e::Start(e2e::ProgramPath(c.door), o);
  // The caller: answers whatever waits for him (a quiet line), until the
  // door hangs up or ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool connected = false, answered = false, left = false, ended = false;
  int code = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!connected) {
      connected = caller.Accept(20);
    } else if (!caller.HungUp() && !left) {
      const size_t had = caller.Received().size();
      caller.WaitFor([&] { return caller.Received().size() > had; }, 150);
      if (caller.Received().size() == had && !caller.HungUp()) {
        if (caller.Received().find(kPause) != std::string::npos) answered = true;
        if (answered && c.hangUpAtPrompt) {
          caller.Close();
          left = true;
        } else {
          caller.Send("\r");
        }
      }
    }
    if (!Running(door.pid())) ended = true;
    if (ended) {
      code = door.Wait(10);
      // The door may have called, said everything and ended since the
      // last look.
      if (!connected) connected = caller.Accept(100);
      if (connected && !left) caller.WaitForHangUp(2000);
      break;
    }
    if (!connected || left || caller.HungUp()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string stacks;
  if (!ended) {
    stacks = Stacks(door.pid());
    code = door.Wait(1);
  }
  const std::string err = door.Err();
  run.injected = err.find("molvan: injected failure of file operation") != std::string::npos;
  run.problem = JudgeRun(f, code, err, run.injected, answered, c.hangUpAtPrompt, caller, c.door);
  if (!run.problem.empty()) run.problem = "fault " + std::to_string(n) + ": " + run.problem + "\n" + err + stacks;
  return run;
}

class FileFaultLoopTest : public ::testing::TestWithParam<LoopCase> {};

// For n = 1, 2, 3, ... the n-th file operation fails (once, or from there
// on), until a run reaches no injected failure: no run may crash, hang or
// leave a node status or log half-written. The runs go on in parallel.
TEST_P(FileFaultLoopTest, EveryFailingOperationEndsTheSessionInOrder) {
  const LoopCase& c = GetParam();
  // The caller may type into a line the door has just closed.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  std::atomic<long> next{1};
  std::atomic<long> clean{1L << 30};  // the first n that injected nothing
  std::mutex lock;
  std::vector<std::string> problems;
  long runs = 0;
  auto worker = [&] {
    for (;;) {
      const long n = next++;
      if (n > clean.load() || n > 5000) return;
      LoopRun run = RunWithFault(c, n);
      std::lock_guard<std::mutex> hold(lock);
      ++runs;
      if (!run.problem.empty() && problems.size() < 20) problems.push_back(run.problem);
      if (!run.injected && n < clean.load()) clean = n;
    }
  };
  // Most of a run is waiting (for the caller, for a hang-up's delays).
  const unsigned workers = std::max(4u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  sigaction(SIGPIPE, &old, nullptr);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_LT(clean.load(), 5000) << "some run reaches no failure";
  EXPECT_GT(clean.load(), 100) << "a whole session is many file operations";
  RecordProperty("operations", int(clean.load() - 1));
  std::cout << c.name << ": " << clean.load() - 1 << " file operations, " << runs << " runs\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaultLoopTest,
                         ::testing::Values(LoopCase{"TopWritersOnce", "topwriters", {"1", "5"}, false},
                                           LoopCase{"TopWritersPersist", "topwriters", {"1", "5"}, true},
                                           LoopCase{"BulletinOnce", "bulletin", {"1", "0"}, false},
                                           LoopCase{"BulletinPersist", "bulletin", {"1", "0"}, true},
                                           LoopCase{"BulletinCallerLeavesOnce", "bulletin", {"1", "0"}, false,
                                                    kFossil, true},
                                           LoopCase{"BulletinCallerLeavesPersist", "bulletin", {"1", "0"}, true,
                                                    kFossil, true}),
                         [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// --- The host's hang-up and termination signals ----------------------------

struct SignalCase {
  const char* name;
  int sig;
  const char* reason;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class HostSignalTest : public ::testing::TestWithParam<SignalCase> {};

// A door waiting at its prompt for a telnet caller is sent the signal: it
// ends through Terminate, says goodbye and hangs up.
TEST_P(HostSignalTest, ADoorAtItsPromptEndsInOrder) {
  const SignalCase& c = GetParam();
  FaultFixture f(Board(kUart, 3));
  e2e::TestCaller caller;
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), f.Options(caller.Wiring()));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitForText(kPause)) << door.Err();
  door.Signal(c.sig);
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  ExpectClosingLines(door.Err(), c.reason);
  EXPECT_THAT(caller.Received(), HasSubstr(std::string(kGoodbye) + "\r\r"));
  f.ExpectTerminated(c.reason);
  EXPECT_THAT(ReadFile(f.CaptureFile()), HasSubstr("Bulletin line 00003"));
}

INSTANTIATE_TEST_SUITE_P(Faults, HostSignalTest,
                         ::testing::Values(SignalCase{"Term", SIGTERM, "Stopped by the host"},
                                           SignalCase{"HangUp", SIGHUP, "Lost carrier"},
                                           SignalCase{"Interrupt", SIGINT, "Stopped by the host"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A door held by the caller's XOFF in the middle of its output does not
// come back to its poll while the line stays held: the request ends the
// wait all the same, and the end is in order.
TEST(HostSignal, ADoorHeldByXoffStillEndsOnRequest) {
  FaultFixture f(Board(kUart, 4000, true));
  e2e::TestCaller caller;
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), f.Options(caller.Wiring()));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitFor([&] { return caller.Received().find("Bulletin line 00010") != std::string::npos; }));
  caller.Send("\x13");
  // Output stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  caller.WaitFor([] { return false; }, 200);
  const size_t held = caller.Received().size();
  caller.WaitFor([] { return false; }, 500);
  EXPECT_LT(caller.Received().size(), held + 64) << "XOFF holds the door's output";
  door.Signal(SIGTERM);
  EXPECT_EQ(door.Wait(60), 0) << door.Err();
  ExpectClosingLines(door.Err(), "Stopped by the host");
  f.ExpectTerminated("Stopped by the host");
}

// A caller who stops reading while the door writes: the door waits for
// room on the line and does not come back to its poll. The request ends
// the wait all the same (what the line cannot take is dropped).
struct StalledCase {
  const char* name;
  int driver;
};
void PrintTo(const StalledCase& c, std::ostream* os) { *os << c.name; }
class StalledCallerTest : public ::testing::TestWithParam<StalledCase> {};

TEST_P(StalledCallerTest, ADoorWritingToACallerWhoStoppedReadingEndsOnRequest) {
  FaultFixture f(Board(GetParam().driver, 4000, true));
  // The board hands the door a connected socket with little room in it;
  // the caller reads the first lines and then no more: the line fills up
  // at once.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fcntl(sv[1], F_SETFD, FD_CLOEXEC);
  const int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), f.Options("fd:" + std::to_string(sv[0])));
  close(sv[0]);
  const int line = sv[1];
  std::string got;
  char buf[1024];
  while (got.find("Bulletin line 00010") == std::string::npos) {
    pollfd q{line, POLLIN, 0};
    ASSERT_EQ(poll(&q, 1, 15000), 1) << door.Err();
    const ssize_t n = read(line, buf, sizeof buf);
    ASSERT_GT(n, 0) << door.Err();
    got.append(buf, size_t(n));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(Running(door.pid())) << "the door is still writing";
  door.Signal(SIGTERM);
  EXPECT_EQ(door.Wait(60), 0) << door.Err();
  close(line);
  ExpectClosingLines(door.Err(), "Stopped by the host");
  f.ExpectTerminated("Stopped by the host");
}

INSTANTIATE_TEST_SUITE_P(Faults, StalledCallerTest,
                         ::testing::Values(StalledCase{"Fossil", kFossil}, StalledCase{"Uart", kUart}),
                         [](const ::testing::TestParamInfo<StalledCase>& info) { return std::string(info.param.name); });

// A caller with a small receive buffer who stops reading for good once
// froze the node: the time limit fired but its goodbye text blocked, and
// the sysop's Alt-H did nothing. Now the session goes on being supervised
// while the output waits, and the goodbye waits a few seconds at most.
enum class StallEnd { kTimeLimit, kSysopHangUp, kSysopExit };
struct NeverReadsCase {
  const char* name;
  int driver;
  StallEnd end;
};
void PrintTo(const NeverReadsCase& c, std::ostream* os) { *os << c.name; }
class CallerNeverReadsTest : public ::testing::TestWithParam<NeverReadsCase> {};

// Connects to the node's console socket and types keys there, as the
// sysop's molvan-console would.
bool TypeAtConsole(const std::string& path, const std::string& keys) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = false;
  for (int i = 0; i < 200 && !ok; ++i) {
    ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (ok) {
    std::string records;
    pc::AppendRecord(records, pc::kRecordHello, pc::SizePayload(25, 80, "xterm"));
    pc::AppendRecord(records, pc::kRecordKeys, keys);
    ok = send(fd, records.data(), records.size(), MSG_NOSIGNAL) == ssize_t(records.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // taken before the client goes
  }
  close(fd);
  return ok;
}

TEST_P(CallerNeverReadsTest, TheSessionStillEndsInOrder) {
  const NeverReadsCase& c = GetParam();
  json board = Board(c.driver, 4000, true);
  if (c.end == StallEnd::kTimeLimit) board["nodes"][0]["drop"]["SecondsLeft"] = 0;
  FaultFixture f(board);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fcntl(sv[1], F_SETFD, FD_CLOEXEC);
  const int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  e2e::RunOptions o = f.Options("fd:" + std::to_string(sv[0]));
  const std::string console = f.dir.file("node1.screen");
  o.env["MOLVAN_CONSOLE"] = "socket:" + console;
  const auto start = std::chrono::steady_clock::now();
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), o);
  close(sv[0]);
  // The caller reads nothing at all.
  if (c.end != StallEnd::kTimeLimit) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(Running(door.pid())) << "the door waits for the caller";
    ASSERT_TRUE(TypeAtConsole(console, c.end == StallEnd::kSysopHangUp ? "\x1bh" : "\x1bx"));  // Alt-H, Alt-X
  }
  EXPECT_EQ(door.Wait(30), c.end == StallEnd::kSysopExit ? 100 : 0) << door.Err();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  close(sv[1]);
  if (c.end == StallEnd::kSysopExit) {
    // Back to the board with the line up: no closing log line.
    ExpectClosingLines(door.Err(), "Sysop exit.");
    return;
  }
  const std::string reason = c.end == StallEnd::kTimeLimit ? "Usertime expired" : "Sysop hangup.";
  ExpectClosingLines(door.Err(), reason);
  f.ExpectTerminated(reason);
}

INSTANTIATE_TEST_SUITE_P(Faults, CallerNeverReadsTest,
                         ::testing::Values(NeverReadsCase{"FossilTimeLimit", kFossil, StallEnd::kTimeLimit},
                                           NeverReadsCase{"UartTimeLimit", kUart, StallEnd::kTimeLimit},
                                           NeverReadsCase{"FossilAltH", kFossil, StallEnd::kSysopHangUp},
                                           NeverReadsCase{"UartAltH", kUart, StallEnd::kSysopHangUp},
                                           NeverReadsCase{"FossilAltX", kFossil, StallEnd::kSysopExit},
                                           NeverReadsCase{"UartAltX", kUart, StallEnd::kSysopExit}),
                         [](const ::testing::TestParamInfo<NeverReadsCase>& info) {
                           return std::string(info.param.name);
                         });

// /dev/zero planted as a display file once had the line reader spin
// without polling: the first SIGTERM was ignored for minutes. It is a
// missing display file now, and one SIGTERM ends the session in order.
TEST(DisplayFiles, DevZeroAsTheBulletinAndOneSigterm) {
  FaultFixture f(Board(kUart, 3));
  const std::string bulletin = f.dir.file("BBS/DISP/BULLETIN.PCB");
  ASSERT_EQ(std::remove(bulletin.c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", bulletin.c_str()), 0);
  e2e::TestCaller caller;
  // The session is under way by the signal: no fitting of the terminal.
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), f.Options(caller.Wiring() + ",nodetect"));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  door.Signal(SIGTERM);
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(15), 0) << door.Err();
  ExpectClosingLines(door.Err(), "Stopped by the host");
  f.ExpectTerminated("Stopped by the host");
}

// --- FIFOs planted at the board's files -------------------------------------

// A local user who may write in the door's directories made a board file a
// FIFO and held it open: full, where the kit writes, so that a write waits
// for good; empty, where it reads, so that a read does. The node froze
// (after the caller had gone, the log's write held it, and SIGTERM was only
// noted by a program that never came back to look), or start-up hung
// without a word. Now nothing at such a name is opened (access denied, as
// for a directory), and with one SIGTERM at most every case ends in order.
struct FifoCase {
  const char* name;
  const char* file;     // under the board's directory
  bool written;         // the kit writes it (held full) or reads it (held empty)
  const char* keys;     // typed at the node's console once the caller is on
  int code;             // the exit code
  const char* message;  // in the local lines: the reason of a SIGTERM'd end, or the failing file
};
void PrintTo(const FifoCase& c, std::ostream* os) { *os << c.name; }
class PlantedFifoTest : public ::testing::TestWithParam<FifoCase> {};

TEST_P(PlantedFifoTest, NothingWaitsOnItAndOneSigtermEndsInOrder) {
  const FifoCase& c = GetParam();
  json board = Board(kUart, 3);
  board["files"]["C:\\BBS\\DISP\\BULLETIN.PCB"][0] = "The bulletin for @USERNAME@ in @CONFNAME@";
  FaultFixture f(board);
  const std::string fifo = f.dir.file(c.file);
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  if (c.written) {
    const std::string block(4096, 'x');
    while (write(held, block.data(), block.size()) > 0) {
    }
  }
  e2e::TestCaller caller;
  // The session is under way by the sysop's keys: no fitting of the terminal.
  e2e::RunOptions o = f.Options(caller.Wiring() + ",nodetect");
  const std::string console = f.dir.file("node1.screen");
  o.env["MOLVAN_CONSOLE"] = "socket:" + console;
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), o);
  // The caller on the line, then the sysop's keys, if any; a door that
  // fails at start-up has ended by then.
  bool on = false;
  for (int i = 0; i < 50 && !on && Running(door.pid()); ++i) on = caller.Accept(100);
  if (on && *c.keys) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TypeAtConsole(console, c.keys);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  if (Running(door.pid())) door.Signal(SIGTERM);
  const auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(door.Wait(20), c.code) << door.Err();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10)) << "waited on the FIFO";
  close(held);
  const std::string err = door.Err();
  if (c.code == 0) {
    ExpectClosingLines(err, c.message);
  } else {
    EXPECT_THAT(err, HasSubstr("access denied")) << err;
    EXPECT_THAT(err, HasSubstr(c.message)) << err;
  }
  struct stat st{};
  EXPECT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PlantedFifoTest,
    ::testing::Values(
        FifoCase{"Log", "BBS/CAP/LOG1.TXT", true, "", 0, "Stopped by the host"},
        FifoCase{"NodeStatus", "BBS/SYS/NODE.1", true, "", 0, "Stopped by the host"},
        FifoCase{"Capture", "BBS/CAP/MOLCAP.1", true, "", 5, "MOLCAP.1"},
        FifoCase{"Blacklist", "BBS/SYS/BLACKLIS.TXT", true, "\x1bl", 5, "BLACKLIS.TXT"},
        FifoCase{"StringTable", "BBS/TEXT/STRS1.1", false, "", 0, "Stopped by the host"},
        FifoCase{"Events", "BBS/SYS/EVENTS.1", false, "", 5, "EVENTS.1"},
        FifoCase{"DisplayFile", "BBS/DISP/BULLETIN.PCB", false, "", 0, "Stopped by the host"},
        FifoCase{"Conferences", "BBS/TEXTCONFCFG.1", false, "", 5, "CONFCFG.1"},
        FifoCase{"ChatScreen", "BBS/DISP/CHATSTAR.PCB", false, "\x1bOP", 0, "Stopped by the host"},
        FifoCase{"WordWrap", "BBS/TEXT/WORDWRAP.CFG", false, "\x1bOP", 0, "Stopped by the host"},
        FifoCase{"DropFile", "BBS/SYS/MOLDOOR.1", false, "", 0, "Usertime expired"}),
    [](const ::testing::TestParamInfo<FifoCase>& info) { return std::string(info.param.name); });

// On the sysop's terminal: the terminal comes back as it was.
TEST(HostSignal, OnTheSysopsTerminalTheTerminalIsPutBack) {
  FaultFixture f(Board(kUart, 3));
  e2e::TestCaller caller;
  SysopTerminalDoor door(f, caller.Wiring());
  ASSERT_TRUE(door.Started());
  ASSERT_TRUE(caller.Accept()) << door.Term().Screen();
  ASSERT_TRUE(caller.WaitForText(kPause)) << door.Term().Screen();
  ASSERT_TRUE(door.Term().WaitForText("Press any key")) << door.Term().Screen();
  const int pid = door.DoorPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(door.Wait(), 0) << door.Term().Screen();
  EXPECT_THAT(door.Term().Screen(), HasSubstr("\u25A0 Stopped by the host"));
  EXPECT_EQ(door.SettingsAfter(), door.SettingsBefore());
  f.ExpectTerminated("Stopped by the host");
}

// A caller on standard input and output whose board hangs up (SIGHUP).
TEST(HostSignal, HangUpOfAStdioCallerIsLostCarrier) {
  FaultFixture f(Board(kFossil, 3));
  // The caller's keys come through a pipe that stays open; what the door
  // sends goes to its standard output.
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  e2e::RunOptions o = f.Options("stdio");
  o.args = {"-c", "exec " + e2e::ShellQuote(e2e::ProgramPath("bulletin")) + " 1 0 <&" + std::to_string(keys[0])};
  e2e::Child door = e2e::Start("/bin/sh", o);
  close(keys[0]);
  ASSERT_TRUE(WaitUntil([&] { return door.Out().find(kPause) != std::string::npos; }, 15000)) << door.Err();
  door.Signal(SIGHUP);
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  close(keys[1]);
  ExpectClosingLines(door.Err(), "Lost carrier");
  f.ExpectTerminated("Lost carrier");
}

// --- A caller who floods the line, or holds it --------------------------------

class FloodTest : public ::testing::TestWithParam<int> {};

// The caller types far faster than the door reads, at the page-end prompt
// (which takes two characters and then ignores the rest): the door's memory
// stays put, and when the caller hangs up the session ends as usual.
TEST_P(FloodTest, AFloodingCallerCostsNoMemoryAndCarrierLossStillEnds) {
  FaultFixture f(Board(GetParam(), 60));
  e2e::TestCaller caller;
  e2e::RunOptions o = f.Options(caller.Wiring());
  // The sanitizer's quarantine would hold freed memory and hide the figure.
  const char* asan = getenv("ASAN_OPTIONS");
  o.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64";
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitForText(kMore)) << door.Err();
  const std::string chunk(16384, 'x');
  long first = -1, peak = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
    caller.Send(chunk);
    caller.WaitFor([] { return false; }, 1);
    const long rss = RssKb(door.pid());
    ASSERT_GT(rss, 0) << "the door ended while flooded: " << door.Err();
    if (first < 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) first = rss;
    peak = std::max(peak, rss);
  }
  EXPECT_LT(peak - first, 8 * 1024) << "resident memory grew from " << first << " kB to " << peak << " kB";
  caller.Close();
  EXPECT_EQ(door.Wait(60), 0) << door.Err();
  ExpectClosingLines(door.Err(), "Lost carrier");
  f.ExpectTerminated("Lost carrier");
}

INSTANTIATE_TEST_SUITE_P(Faults, FloodTest, ::testing::Values(kFossil, kUart),
                         [](const auto& info) { return info.param == kFossil ? "Fossil" : "Uart"; });

// XOFF and never XON while the door writes: the door waits without eating
// memory, and carrier loss still ends the session.
TEST(Xoff, AHeldLineCostsNoMemoryAndCarrierLossStillEnds) {
  FaultFixture f(Board(kUart, 4000, true));
  e2e::TestCaller caller;
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), f.Options(caller.Wiring()));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitFor([&] { return caller.Received().find("Bulletin line 00010") != std::string::npos; }));
  caller.Send("\x13");
  caller.WaitFor([] { return false; }, 500);
  const long first = RssKb(door.pid());
  const size_t held = caller.Received().size();
  caller.WaitFor([] { return false; }, 3000);
  const long last = RssKb(door.pid());
  EXPECT_LT(caller.Received().size(), held + 64) << "XOFF holds the door's output";
  ASSERT_GT(last, 0) << door.Err();
  EXPECT_LT(last - first, 4 * 1024);
  caller.Close();
  EXPECT_EQ(door.Wait(60), 0) << door.Err();
  ExpectClosingLines(door.Err(), "Lost carrier");
  f.ExpectTerminated("Lost carrier");
}

}  // namespace
