// The example door started as boards that write DOOR32.SYS, DOOR.SYS or
// DORINFO1.DEF start it: the caller's socket at the descriptor that
// DOOR32.SYS names; handle -1 with the caller on a cooked pseudo-terminal
// as standard input and output; handle -1 with a port to connect to; a
// serial port wired for DOOR.SYS and DORINFO1.DEF; a local session; the
// time limit of the file; and drop files that cannot be used.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/caller.h"
#include "tests/e2e/process.h"
#include "tests/e2e/pty_caller.h"
#include "tests/support/testing.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPause = "Press any key to continue...";

std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// DOOR32.SYS as a Linux board writes it for node 1 and the caller "tester",
// with the given comm type, handle and minutes left.
std::string Door32(int type, int handle, int minutes = 546, int emulation = 1) {
  return CrLf({std::to_string(type), std::to_string(handle), "115200", "Harness BBS", "2", "Test Caller", "tester",
               "30", std::to_string(minutes), std::to_string(emulation), "1"});
}

std::string DoorSys() {
  std::vector<std::string> l = {
      "COM1:", "57600", "8", "1", "Y", "Y", "Y", "Y", "Y", "Test Caller", "Testville, TS", "123-456-7890",
      "123-456-7890", "NOPE", "30", "1", "12/25/26", "15360", "256", "GR", "25", "N", "1,2,3,4,5,6,7", "1",
      "01/01/99", "2", "Z", "0", "0", "0", "999999", "01/01/70", "X:\\MAIN\\", "X:\\GEN\\", "Sam Sysop", "tester",
      "00:05", "Y", "Y", "Y", "7", "256", "07/07/90", "08:19", "08:19", "9999", "0", "0", "0", "None", "0", "0"};
  return CrLf(l);
}

std::string DorInfo() {
  return CrLf({"Harness BBS", "Sam", "Sam", "COM1", "57600", "0", "tester", "tester", "Testville, TS", "2", "30",
               "546", "-1"});
}

// A descriptor the door inherits: close-on-exec off.
void Inherit(int fd) { fcntl(fd, F_SETFD, 0); }

class SharedDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("node1"));
    std::filesystem::create_directories(dir.file("door"));
    WriteFile("door/BULLETIN.PCB",
              "@X0FHello @USERNAME@ on @BOARDNAME@, @TIMELEFT@ minutes left.@X07\r\n@X0ASecond line.@X07");
  }
  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream(dir.file(name), std::ios::binary) << content;
  }
  // The drop file in the node's directory; its path.
  std::string Drop(const std::string& name, const std::string& content) {
    WriteFile("node1/" + name, content);
    return dir.file("node1/" + name);
  }
  e2e::RunOptions Door(std::vector<std::string> args) {
    e2e::RunOptions o;
    o.args = std::move(args);
    o.cwd = dir.path();
    o.env = {{"MOLVAN", std::nullopt},          {"MOLVAN_CONSOLE", "none"},
             {"MOLVAN_DOORDIR", dir.file("door")}, {"MOLVAN_DROPFILE", std::nullopt},
             {"MOLVAN_COM1", std::nullopt},     {"MOLVAN_CONSOLE_SOCKET", "off"}};
    return o;
  }
  // The caller has read the bulletin and the pause prompt; a key ends the door.
  void ExpectBulletinThenEnd(e2e::TestCaller& caller, e2e::Child& door) {
    ASSERT_TRUE(caller.WaitForText(kPause)) << caller.Screen() << door.Err();
    EXPECT_THAT(caller.Screen(), HasSubstr("Hello tester on Harness BBS, 546 minutes left."));
    EXPECT_THAT(caller.Screen(), HasSubstr("Second line."));
    caller.Send("x");
    EXPECT_TRUE(caller.WaitForHangUp(15000)) << door.Err();
    EXPECT_EQ(door.Wait(), 0) << door.Err();
  }

  testing_support::ScratchDir dir;
};

// DOOR32.SYS comm type 2 with the caller's connected socket at the
// descriptor of line 2, no MOLVAN_COM1: the board's socket gets no telnet
// of the door's own (the board may have stripped it already).
TEST_F(SharedDropTest, Door32WithTheCallersSocketAsHandle) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  e2e::TestCaller caller;
  caller.Adopt(sv[0]);
  Inherit(sv[1]);
  std::string path = Drop("DOOR32.SYS", Door32(2, sv[1]));
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), Door({"-D", path}));
  close(sv[1]);
  ExpectBulletinThenEnd(caller, door);
  // No telnet command of the door's own, colours for an ANSI caller.
  EXPECT_EQ(caller.Wire().find('\xFF'), std::string::npos);
  EXPECT_THAT(caller.Received(), HasSubstr("\x1b[1;37;40mHello tester"));
}

// Handle -1 and a TCP port that the board opened, named only on the door's
// command line: the door connects to it, raw bytes.
TEST_F(SharedDropTest, Door32WithHandleMinusOneAndAPortToConnectTo) {
  e2e::TestCaller caller;
  caller.SetRaw(true);
  std::string path = Drop("door32.sys", Door32(2, -1));
  e2e::Child door =
      e2e::Start(e2e::ProgramPath("bulletin"), Door({"-D", path, "-W", caller.Wiring() + ",raw"}));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ExpectBulletinThenEnd(caller, door);
  EXPECT_EQ(caller.Wire(), caller.Received()) << "no telnet on a raw line";
}

// The node number of the drop file names the console socket, which lies in
// the door's own directory: the sysop attaches there.
TEST_F(SharedDropTest, TheConsoleSocketOfTheDropFilesNodeIsInTheDoorDirectory) {
  e2e::TestCaller caller;
  caller.SetRaw(true);
  std::string content = Door32(2, -1);
  content.replace(content.rfind("1\r\n"), 1, "7");  // node 7 on the last line
  std::string path = Drop("DOOR32.SYS", content);
  e2e::RunOptions o = Door({"-D", path, "-W", caller.Wiring() + ",raw"});
  o.env["MOLVAN_CONSOLE_SOCKET"] = std::nullopt;
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitForText(kPause)) << caller.Screen() << door.Err();
  EXPECT_TRUE(std::filesystem::is_socket(dir.file("door/NODE7.SCREEN")));
  caller.Send("x");
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  EXPECT_FALSE(std::filesystem::exists(dir.file("door/NODE7.SCREEN"))) << "removed at the end";
}

// The board names the file by the environment; the wiring on the command
// line takes precedence over MOLVAN_COM1.
TEST_F(SharedDropTest, TheEnvironmentNamesTheDropFileAndMinusWBeatsMolvanCom) {
  e2e::TestCaller caller, other;
  std::string path = Drop("DOOR32.SYS", Door32(2, -1));
  e2e::RunOptions o = Door({"-W", caller.Wiring()});
  o.env["MOLVAN_DROPFILE"] = path;
  o.env["MOLVAN_COM1"] = other.Wiring();
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ExpectBulletinThenEnd(caller, door);
  EXPECT_FALSE(other.Accept(200)) << "MOLVAN_COM1 was not dialled";
}

// The caller's @USERNAME@ shows a handle with macros as the text it is.
TEST_F(SharedDropTest, AHandleWithMacrosPrintsAsText) {
  e2e::TestCaller caller;
  caller.SetRaw(true);
  std::string content = Door32(2, -1);
  content.replace(content.find("tester"), 6, "@HANGUP@@CLS@");
  std::string path = Drop("DOOR32.SYS", content);
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), Door({"-D", path, "-W", caller.Wiring() + ",raw"}));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitForText(kPause)) << caller.Screen() << door.Err();
  EXPECT_THAT(caller.Screen(), HasSubstr("Hello @HANGUP@@CLS@ on Harness BBS"));
  caller.Send("x");
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
}

// DOOR.SYS "COM1:": the serial port's own wiring; the full name of line 10
// is the name shown, the page length of line 21 the caller's page.
TEST_F(SharedDropTest, DoorSysOnAWiredSerialPort) {
  e2e::TestCaller caller;
  std::string path = Drop("DOOR.SYS", DoorSys());
  e2e::RunOptions o = Door({"-D", path});
  o.env["MOLVAN_COM1"] = caller.Wiring();
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitForText(kPause)) << caller.Screen() << door.Err();
  EXPECT_THAT(caller.Screen(), HasSubstr("Hello Test Caller on , 256 minutes left."));
  caller.Send("x");
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
}

// DORINFO1.DEF: a one-word name written twice is shown once; graphics 2 is ANSI.
TEST_F(SharedDropTest, DorInfoOnAWiredSerialPort) {
  e2e::TestCaller caller;
  std::string path = Drop("DORINFO1.DEF", DorInfo());
  e2e::RunOptions o = Door({"-D", path});
  o.env["MOLVAN_COM1"] = caller.Wiring();
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ExpectBulletinThenEnd(caller, door);
  EXPECT_THAT(caller.Screen(), Not(HasSubstr("tester tester")));
  EXPECT_THAT(caller.Received(), HasSubstr("\x1b["));
}

// A plain-text caller gets no colours.
TEST_F(SharedDropTest, APlainTextCallerGetsNoColours) {
  e2e::TestCaller caller;
  caller.SetRaw(true);
  std::string path = Drop("DOOR32.SYS", Door32(2, -1, 546, 0));
  e2e::Child door = e2e::Start(e2e::ProgramPath("bulletin"), Door({"-D", path, "-W", caller.Wiring() + ",raw"}));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ExpectBulletinThenEnd(caller, door);
  EXPECT_THAT(caller.Received(), Not(::testing::ContainsRegex("\x1b\\[[0-9;]*m")));
}

// A local session (comm type 0): topwriters ends by itself, and says that
// this board has no user base to rank, on the local screen and in the log.
TEST_F(SharedDropTest, ALocalDoor32SessionOfTopwritersWithoutUsersDat) {
  std::string path = Drop("DOOR32.SYS", Door32(0, 0));
  e2e::RunResult r = e2e::Run(e2e::ProgramPath("topwriters"), Door({"-D", path, "10"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("USERS.DAT"));
  EXPECT_THAT(r.err, HasSubstr("no MOLVAN user base"));
  EXPECT_THAT(r.err, Not(HasSubstr("Top 10")));
}

// A caller on a line gets no half report either, but one line that says
// so, and the pause prompt, since the board clears the screen after the
// door; the log names why.
TEST_F(SharedDropTest, TopwritersForACallerOnABoardWithoutUsersDat) {
  e2e::TestCaller caller;
  caller.SetRaw(true);
  std::string path = Drop("DOOR32.SYS", Door32(2, -1));
  e2e::Child door =
      e2e::Start(e2e::ProgramPath("topwriters"), Door({"-D", path, "-W", caller.Wiring() + ",raw", "10"}));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitForText(kPause)) << caller.Screen() << door.Err();
  EXPECT_THAT(caller.Screen(), HasSubstr("There is no top list on this board."));
  caller.Send("x");
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  EXPECT_THAT(caller.Received(), Not(HasSubstr("Best Message Writers")));
  EXPECT_THAT(dir.read("door/LOG1.TXT"), HasSubstr("no MOLVAN user base"));
}

// The time of line 9 is the caller's limit: one minute, on a clock running
// 60 times faster, warns at once and ends the session after about a second.
TEST_F(SharedDropTest, TheTimeLimitOfTheDropFileEndsTheSession) {
#if defined(MOLVAN_SANITIZED)
  GTEST_SKIP() << "the door is built with sanitizers, which do not run under faketime";
#endif
  if (access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  e2e::TestCaller caller;
  caller.SetRaw(true);
  std::string path = Drop("DOOR32.SYS", Door32(2, -1, 1));
  // The minute starts with the session: no fitting of the terminal first.
  e2e::RunOptions o =
      Door({"-f", "+0 x60", e2e::ProgramPath("bulletin"), "-D", path, "-W", caller.Wiring() + ",raw,nodetect"});
  e2e::Child door = e2e::Start("/usr/bin/faketime", o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  EXPECT_TRUE(caller.WaitForText("** Only 1 minute(s) left in this call")) << caller.Screen() << door.Err();
  EXPECT_TRUE(caller.WaitForHangUp(20000)) << door.Err();
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  EXPECT_THAT(door.Err(), HasSubstr("Usertime expired"));
}

// Drop files that cannot be used end the start-up with a local message
// naming the file and the line, exit code 1, and nothing on the line.
TEST_F(SharedDropTest, BadDropFilesEndTheStartUpWithCode1) {
  struct Case {
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {Door32(2, -1), "line 2: handle -1 is no open socket"},
      {"", "is empty"},
      {CrLf({"2", "-1", "0", "BBS"}), "line 7: the caller's handle is missing"},
      {CrLf({"2", "-1", "0", "BBS", "1", "A", "B", "30", "forty"}), "line 9: the time left is not a number"},
      {std::string("\x7f" "ELF\x02\x01\0\0", 8), "line 1: the line holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string path = Drop("DOOR32.SYS", c.content);
    e2e::RunResult r = e2e::Run(e2e::ProgramPath("bulletin"), Door({"-D", path}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr(path + " " + c.message));
  }
  e2e::RunResult r = e2e::Run(e2e::ProgramPath("bulletin"), Door({"-D", dir.file("node1/NONE.SYS")}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("NONE.SYS does not exist!"));
}

TEST_F(SharedDropTest, Door32WithHandleMinusOneAndTheCallerOnACookedPseudoTerminal) {
  e2e::CookedPty pty;
  ASSERT_TRUE(pty.ok());
  std::string path = Drop("door32.sys", Door32(2, -1));
  pty.Start(e2e::ProgramPath("bulletin"), {"-D", path, "-W", "stdio"},
            {{"MOLVAN_DOORDIR", dir.file("door")}, {"TERM", "xterm"}, {"MOLVAN_CONSOLE_SOCKET", "off"}},
            dir.path());
  ASSERT_TRUE(pty.WaitFor(kPause)) << pty.Received();
  EXPECT_THAT(pty.Received(), HasSubstr("Hello tester on Harness BBS, 546 minutes left."));
  EXPECT_THAT(pty.Received(), HasSubstr("\r\n"));
  EXPECT_THAT(pty.Received(), Not(HasSubstr("\r\r\n"))) << "line ends went out as the door sent them";
  EXPECT_THAT(pty.Received(), Not(HasSubstr("User:"))) << "the sysop's screen is not drawn on the caller's line";
  // While the door runs the terminal is raw: no echo, no line editing.
  termios during{};
  ASSERT_EQ(tcgetattr(pty.slave(), &during), 0);
  EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
  // Ctrl-C is the caller's key, not a signal, and needs no Enter.
  pty.Send("\x03");
  EXPECT_EQ(pty.Wait(), 0) << pty.Received();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO) << "the terminal is given back cooked";
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ISIG);
  EXPECT_TRUE(after.c_oflag & ONLCR);
  EXPECT_TRUE(after.c_iflag & ICRNL);
}

// Where standard error may reach the caller (here the caller's terminal),
// a console socket that cannot be offered is told in the node's log, as
// the other local messages are, and nowhere on the caller's line.
TEST_F(SharedDropTest, AConsoleSocketInTheWayIsToldInTheLogWhenStandardErrorIsTheCallers) {
  WriteFile("door/NODE1.SCREEN", "not a socket");
  e2e::CookedPty pty;
  ASSERT_TRUE(pty.ok());
  std::string path = Drop("door32.sys", Door32(2, -1));
  pty.Start(e2e::ProgramPath("bulletin"), {"-D", path, "-W", "stdio"},
            {{"MOLVAN_DOORDIR", dir.file("door")}, {"TERM", "xterm"}}, dir.path());
  ASSERT_TRUE(pty.WaitFor(kPause)) << pty.Received();
  pty.Send("x");
  EXPECT_EQ(pty.Wait(), 0) << pty.Received();
  EXPECT_THAT(dir.read("door/LOG1.TXT"),
              HasSubstr("  No console socket: " + dir.file("door/NODE1.SCREEN") + " is in the way"));
  EXPECT_THAT(pty.Received(), Not(HasSubstr("console socket")));
  EXPECT_EQ(dir.read("door/NODE1.SCREEN"), "not a socket") << "left as it was";
}

}  // namespace
