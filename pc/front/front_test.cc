/*
 * Checks how environment variables, the command line and the kinds of descriptors 0 to 2 decide
 * which front end serves, whether a socket is offered and whether standard error is withheld. The
 * choice tests are mostly tables: a row sets up the process, calls into pc, and compares the
 * answer under a label that names the row. The last tests cover the headless echo, with standard
 * error turned into a pipe that is read back. Since all of this is process-wide state, a test has
 * to put back what it changes before the next one runs.
 */
#include "pc/front/front.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/dos/system.h"
#include "pc/front/headless.h"
#include "pc/video/console.h"

namespace {

// Clears the console and port variables on both sides of a test, so neither the caller's shell nor
// an earlier test sways a choice. The command line and MOLVAN_DROPFILE are not covered here; tests
// that set them reset them at their own end.
class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override { Unset(); }
  void TearDown() override { Unset(); }
  static void Unset() {
    unsetenv("MOLVAN_CONSOLE");
    unsetenv("MOLVAN_CONSOLE_SOCKET");
    for (int n = 1; n <= 8; ++n) unsetenv(("MOLVAN_COM" + std::to_string(n)).c_str());
  }
};

TEST_F(FrontTest, ChoiceByEnvironment) {
  setenv("MOLVAN_CONSOLE", "tty", 1);
  EXPECT_EQ(pc::ChooseFrontEnd(), pc::FrontEnd::kTty);
  setenv("MOLVAN_CONSOLE", "none", 1);
  EXPECT_EQ(pc::ChooseFrontEnd(), pc::FrontEnd::kNone);
  // A caller on stdio leaves no terminal for the sysop, whatever stdin is.
  unsetenv("MOLVAN_CONSOLE");
  setenv("MOLVAN_COM2", "stdio", 1);
  EXPECT_EQ(pc::ChooseFrontEnd(), pc::FrontEnd::kNone);
  // Explicitly asked for, the terminal wins.
  setenv("MOLVAN_CONSOLE", "tty", 1);
  // MOLVAN_COM2 is still wired to stdio here, so this shows that a named tty outranks the wiring.
  EXPECT_EQ(pc::ChooseFrontEnd(), pc::FrontEnd::kTty);
}

TEST_F(FrontTest, ConsoleChoiceWithTheSocket) {
  // The test's standard input is no terminal: without a front end named,
  // the node is headless.
  struct {
    const char* console;
    const char* socketSwitch;
    pc::FrontEnd front;
    bool socket;
    // The path is the rest of the value, commas included: "tty,socket:/tmp/a,b" gives "/tmp/a,b".
    // It is empty for the default place.
    const char* path;
  } cases[] = {
      {nullptr, nullptr, pc::FrontEnd::kNone, true, ""},
      {"tty", nullptr, pc::FrontEnd::kTty, true, ""},
      {"none", nullptr, pc::FrontEnd::kNone, true, ""},
      {"tty", "off", pc::FrontEnd::kTty, false, ""},
      {nullptr, "off", pc::FrontEnd::kNone, false, ""},
      {"socket:/run/bbs/n1.sock", nullptr, pc::FrontEnd::kNone, true, "/run/bbs/n1.sock"},
      {"socket:/run/bbs/n1.sock", "off", pc::FrontEnd::kNone, true, "/run/bbs/n1.sock"},
      {"tty,socket:/tmp/a,b", nullptr, pc::FrontEnd::kTty, true, "/tmp/a,b"},
      {"tty,socket", "off", pc::FrontEnd::kTty, true, ""},
      {"socket,tty", nullptr, pc::FrontEnd::kTty, true, ""},
      {"none,socket", "off", pc::FrontEnd::kNone, true, ""},
      {"socket", "off", pc::FrontEnd::kNone, true, ""},
  };
  for (const auto& c : cases) {
    // A null means unset, not empty, and must undo what the row before it set. The switch holds
    // back only the unasked default socket: "tty" with "off" offers none, "tty,socket" with "off"
    // still does.
    if (c.console) setenv("MOLVAN_CONSOLE", c.console, 1); else unsetenv("MOLVAN_CONSOLE");
    if (c.socketSwitch) setenv("MOLVAN_CONSOLE_SOCKET", c.socketSwitch, 1); else unsetenv("MOLVAN_CONSOLE_SOCKET");
    const pc::ConsoleChoice got = pc::ChooseConsole();
    const std::string what = std::string(c.console ? c.console : "(unset)") + " / " + (c.socketSwitch ? c.socketSwitch : "");
    EXPECT_EQ(got.front, c.front) << what;
    EXPECT_EQ(got.socket, c.socket) << what;
    EXPECT_EQ(got.socketPath, c.path) << what;
  }
}

TEST_F(FrontTest, PortWiredToStdio) {
  struct {
    const char* value;
    bool stdio;
  } cases[] = {{"stdio", true},         {"stdio,utf8", true},           {"stdio,raw,utf8", true},
               {"stdiox", false},       {"listen:0.0.0.0:2323", false}, {"", false},
               {"tty:/dev/ttyS0", false},
               // Values the line refuses wire nothing, stdio neither.
               {"stdio,bogus", false},  {"stdio,utf8,cp437", false},   {"stdio:x", false}};
  for (const auto& c : cases) {
    // Port 8 is the last one looked at, so a scan that stopped short would fail the stdio rows.
    setenv("MOLVAN_COM8", c.value, 1);
    EXPECT_EQ(pc::PortWiredToStdio(), c.stdio) << c.value;
  }
}

TEST_F(FrontTest, WiringSwitchToStdio) {
  struct {
    const char* wiring;
    bool stdio;
  } cases[] = {{"stdio", true}, {"stdio,raw", true}, {"stdio,bogus", false}, {"connect:localhost:23", false}};
  for (const auto& c : cases) {
    // The strings are copied into an array because argv needs writable char pointers; they stay
    // alive through the check below.
    std::string args[] = {"door", "-W", c.wiring, "1"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    pc::SetCommandLine(4, argv);
    EXPECT_EQ(pc::PortWiredToStdio(), c.stdio) << c.wiring;
  }
  // Leaves a command line without -W, which would otherwise still wire a port in later tests.
  char door[] = "door";
  char* argv[] = {door};
  pc::SetCommandLine(1, argv);
}

// Started from a board's drop file: headless unless tty is named; the
// caller may be on a terminal or socket on stdio; standard error is
// withheld where it may reach the caller.
TEST_F(FrontTest, AfterABoardsDropFile) {
  // Two rows differ only in standard error: with "fd:12,raw" a pipe there is left alone, a socket
  // is withheld. With stdio on a socket and no wiring, even a pipe is withheld, as the caller may
  // be on stdio.
  struct Case {
    std::vector<std::string> args;
    const char* console;   // MOLVAN_CONSOLE
    bool dropEnv;          // MOLVAN_DROPFILE instead of -D
    bool stdioSocket;      // stdio a socket, else a pipe
    bool stderrSocket;     // standard error a socket, else a pipe
    pc::FrontEnd front;
    bool stdioForCaller;
    bool stderrWithheld;
  } cases[] = {
      {{"1"}, nullptr, false, true, true, pc::FrontEnd::kNone, false, false},
      {{"-D", "x"}, nullptr, false, true, false, pc::FrontEnd::kNone, true, true},
      {{}, nullptr, true, true, false, pc::FrontEnd::kNone, true, true},
      {{"-D", "x", "-W", "connect:127.0.0.1:5000,raw"}, nullptr, false, true, false, pc::FrontEnd::kNone, true, false},
      {{"-D", "x", "-W", "stdio"}, nullptr, false, false, false, pc::FrontEnd::kNone, false, true},
      {{"-D", "x", "-W", "fd:12,raw"}, nullptr, false, false, false, pc::FrontEnd::kNone, false, false},
      {{"-D", "x", "-W", "fd:12,raw"}, nullptr, false, false, true, pc::FrontEnd::kNone, false, true},
      {{"-D", "x"}, "tty", false, true, false, pc::FrontEnd::kTty, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"door"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    pc::SetCommandLine(int(argv.size()), argv.data());
    if (c.console) setenv("MOLVAN_CONSOLE", c.console, 1); else unsetenv("MOLVAN_CONSOLE");
    if (c.dropEnv) setenv("MOLVAN_DROPFILE", "x", 1); else unsetenv("MOLVAN_DROPFILE");
    int sv[2], p[2];
    // Both pairs are made before any descriptor is redirected, so a failed assertion leaves the
    // test's own stdio in place.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(pipe(p), 0);
    const int saved[3] = {dup(0), dup(1), dup(2)};
    dup2(c.stdioSocket ? sv[0] : p[0], 0);
    dup2(c.stdioSocket ? sv[0] : p[1], 1);
    dup2(c.stderrSocket ? sv[0] : p[1], 2);
    // Only the choice runs on the borrowed descriptors. The expectations wait until 0 to 2 are
    // restored, so that their messages reach the real output.
    const pc::ConsoleChoice got = pc::ChooseConsole();
    for (int fd = 0; fd < 3; ++fd) {
      dup2(saved[fd], fd);
      close(saved[fd]);
    }
    for (int fd : {sv[0], sv[1], p[0], p[1]}) close(fd);
    std::string what;
    for (const std::string& a : args) what += a + " ";
    EXPECT_EQ(got.front, c.front) << what;
    EXPECT_EQ(got.stdioForCaller, c.stdioForCaller) << what;
    EXPECT_EQ(got.stderrWithheld, c.stderrWithheld) << what;
  }
  unsetenv("MOLVAN_DROPFILE");
  char door[] = "door";
  char* argv[] = {door};
  pc::SetCommandLine(1, argv);
}

TEST_F(FrontTest, HeadlessEchoesUnlessStderrIsTheCallersLine) {
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  // A duplicate has another number but the same pipe behind it, so comparing descriptor numbers
  // would not pass this test.
  const int sameAsA = dup(a[1]);
  EXPECT_TRUE(pc::HeadlessEchoes(false, a[1], sameAsA));
  EXPECT_FALSE(pc::HeadlessEchoes(true, a[1], sameAsA));
  EXPECT_TRUE(pc::HeadlessEchoes(true, a[1], b[1]));
  for (int fd : {a[0], a[1], b[0], b[1], sameAsA}) close(fd);
}

// Returns what one local message writes to standard error. Nothing reads the pipe until the
// message is written, so the line must fit in the pipe's buffer.
std::string CaptureStderr(bool echo, const std::string& line) {
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  const int saved = dup(STDERR_FILENO);
  dup2(p[1], STDERR_FILENO);
  pc::HeadlessStart(echo);
  pc::LocalMessageLine(line);
  pc::SetLocalMessageHook(nullptr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  // With standard error restored above, this closes the last write end held here; while one stayed
  // open, the read loop would never see end of file.
  close(p[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
  close(p[0]);
  return got;
}

TEST_F(FrontTest, HeadlessWritesLocalMessagesToStderrInUtf8) {
  pc::ConsoleReset(25);
  // Code page 437 bytes come out as UTF-8 with a newline added: 0xFE as U+25A0, 0xC4 as U+2500.
  // The space after \xFE also ends the hex escape, which would otherwise swallow the E of "Error".
  EXPECT_EQ(CaptureStderr(true, "\xFE Error 2 \xC4"), "\u25A0 Error 2 \u2500\n");
  EXPECT_EQ(CaptureStderr(false, "quiet"), "");
  EXPECT_EQ(pc::LocalMessages().back(), "quiet");  // still on the screen and in the list
}

}  // namespace
