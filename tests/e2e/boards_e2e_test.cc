// The example doors started as ENiGMA½ and Synchronet start a native door,
// as measured under both boards: their drop files byte for byte
// (dropfiles/), the caller on a cooked pseudo-terminal the board opened
// (the door its session leader), or on a socket (Synchronet's passthru
// socket at descriptor 12, ENiGMA½'s port the door connects to), standard
// error on that terminal (ENiGMA½) or on a pipe that the board forwards to
// the caller (Synchronet), their environments, and their hang-up: ENiGMA½'s
// SIGHUP at once and again when the door closes the socket, Synchronet's
// SIGHUP, SIGTERM 5 s later and SIGKILL 5 s after that, or end-of-file on
// its socket. What the caller receives holds nothing of the kit's own, and
// the door's files and exit code are as the board needs them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/caller.h"
#include "tests/e2e/process.h"
#include "tests/support/testing.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

constexpr const char* kPause = "Press any key to continue...";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A drop file of dropfiles/ as the board wrote it.
std::string Sample(const std::string& name) {
  return ReadAll(std::string(MOLVAN_SOURCE_DIR) + "/tests/e2e/dropfiles/" + name);
}

// Line k (from 1) of a drop file replaced, its line ends kept.
std::string WithLine(const std::string& file, int k, const std::string& value) {
  size_t at = 0;
  for (int i = 1; i < k; ++i) at = file.find('\n', at) + 1;
  size_t end = file.find('\n', at);
  if (end > at && file[end - 1] == '\r') --end;
  return file.substr(0, at) + value + file.substr(end);
}

// Nothing of the kit's own reaches the caller: no status line, none of the
// local message lines (banner, rule, "■ ..."), in code page 437 or UTF-8,
// no NUL.
void ExpectNothingOfTheKits(const std::string& received) {
  EXPECT_THAT(received, Not(HasSubstr(std::string(1, '\0')))) << "a NUL reached the caller";
  for (const char* own : {"User:", "MOLVAN", "Line:", "Closing Comport", "\xFE ", "\xE2\x96\xA0", "\xC4\xC4\xC4",
                          "\xE2\x94\x80"}) {
    EXPECT_THAT(received, Not(HasSubstr(own))) << "the kit's own \"" << own << "\" reached the caller";
  }
}

// How a board hands the caller to a native door.
struct Handover {
  bool pty = false;           // fds 0 and 1 a new cooked pty, the door its session leader
  bool ptyOnStderr = false;   // fd 2 the same pty (ENiGMA½)
  bool stderrPipe = false;    // fd 2 a pipe the board reads (Synchronet)
  speed_t speed = B38400;     // the pty's speed (Synchronet's reads 0)
  int columns = 80, rows = 25;  // the pty's window (ENiGMA½ sets the caller's); 0 by 0 for none
  int passFd = -1;            // a socket the door inherits...
  int passAs = -1;            // ...at this descriptor
  std::vector<std::pair<std::string, std::string>> env;
  mode_t umask = 022;
};

// The board's side of one door: its pty master, the door's standard error
// and the door's process.
class BoardDoor {
 public:
  ~BoardDoor() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, errRead_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
             const Handover& h) {
    if (h.pty) {
      termios t{};
      cfmakeraw(&t);
      t.c_iflag = ICRNL | IXON;
      t.c_oflag = OPOST | ONLCR;
      t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
      t.c_cflag = CS8 | CREAD;
      t.c_cc[VINTR] = 3;
      t.c_cc[VERASE] = 0x7f;
      t.c_cc[VMIN] = 1;
      cfsetspeed(&t, h.speed);
      winsize ws{uint16_t(h.rows), uint16_t(h.columns), 0, 0};
      if (openpty(&master_, &slave_, nullptr, &t, &ws) != 0) return false;
      fcntl(master_, F_SETFD, FD_CLOEXEC);
    }
    int err[2] = {-1, -1};
    if (h.stderrPipe && pipe2(err, O_CLOEXEC) != 0) return false;
    // Everything the child needs, made before the fork.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("MOLVAN", 0) == 0 || entry.rfind("TERM=", 0) == 0) continue;
      envStrings.push_back(entry);
    }
    for (const auto& [k, v] : h.env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);

    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      if (h.pty) {
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(h.ptyOnStderr ? slave_ : err[1], 2);
      } else {
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(h.stderrPipe ? err[1] : devNull, 2);
      }
      if (h.passFd >= 0) dup2(h.passFd, h.passAs);  // dup2 leaves close-on-exec off
      umask(h.umask);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(devNull);
    if (h.stderrPipe) {
      close(err[1]);
      errRead_ = err[0];
      fcntl(errRead_, F_SETFL, O_NONBLOCK);
    }
    return pid_ > 0;
  }

  int pid() const { return pid_; }
  int slave() const { return slave_; }

  // Reads the pty (and the stderr pipe) until `text` stands in what the
  // pty brought (from `from` on), or the time is over.
  bool WaitFor(const std::string& text, int timeoutMs = 15000, size_t from = 0) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received_.find(text, from) == std::string::npos) {
      if (Clock::now() >= until) return false;
      Pump(20);
    }
    return true;
  }
  void Send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  // The caller's new window, as the board sets it on the pty.
  void Resize(int columns, int rows) {
    winsize ws{uint16_t(rows), uint16_t(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  const std::string& Received() const { return received_; }
  // What the door wrote to the stderr pipe.
  const std::string& Stderr() {
    Pump(0);
    return stderr_;
  }

  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  // The exit code (128 + the signal), or -1 when the door still runs after
  // the time; the pty is read meanwhile.
  int Wait(int timeoutMs = 15000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        Pump(0);
        return code_;
      }
      if (Clock::now() >= until) return -1;
      Pump(10);
    }
    return code_;
  }

  // Synchronet's hang-up of a Standard I/O door: SIGHUP, SIGTERM after 5 s
  // and SIGKILL after 5 s more. The exit code and how many signals it took.
  int SynchronetHangUp(int& signals) {
    signals = 1;
    Signal(SIGHUP);
    int code = Wait(5000);
    if (code < 0) {
      ++signals;
      Signal(SIGTERM);
      code = Wait(5000);
    }
    if (code < 0) {
      ++signals;
      Signal(SIGKILL);
      code = Wait(5000);
    }
    return code;
  }

 private:
  void Pump(int ms) {
    pollfd p[2];
    int n = 0;
    if (master_ >= 0) p[n++] = {master_, POLLIN, 0};
    if (errRead_ >= 0) p[n++] = {errRead_, POLLIN, 0};
    if (n == 0 || poll(p, nfds_t(n), ms) <= 0) return;
    char buf[4096];
    for (int i = 0; i < n; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t got = read(p[i].fd, buf, sizeof buf);
      if (got > 0) (p[i].fd == master_ ? received_ : stderr_).append(buf, size_t(got));
    }
  }

  int master_ = -1, slave_ = -1, errRead_ = -1;
  int pid_ = -1;
  int code_ = -1;
  std::string received_, stderr_;
};

// A loopback TCP connection: the door's end and the board's.
bool LoopbackPair(int& doorEnd, int& boardEnd) {
  const int lis = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(lis, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lis, 1) != 0 ||
      getsockname(lis, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return false;
  boardEnd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(boardEnd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  doorEnd = accept4(lis, nullptr, nullptr, SOCK_CLOEXEC);
  close(lis);
  return doorEnd >= 0;
}

// ENiGMA½'s socket mode: a port the board opens for the door, named only
// on the door's command line; the door connects, and the bytes are raw.
class EnigmaPort {
 public:
  EnigmaPort() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 1);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~EnigmaPort() {
    for (int fd : {listen_, fd_}) {
      if (fd >= 0) close(fd);
    }
  }
  int port() const { return port_; }
  bool Accept(int timeoutMs = 15000) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    fd_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd_ >= 0;
  }
  // Reads until text stands in what came, the door closes, or the time is over.
  bool WaitFor(const std::string& text, int timeoutMs = 15000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received_.find(text) == std::string::npos && !closed_) {
      if (Clock::now() >= until) return false;
      Read(20);
    }
    return received_.find(text) != std::string::npos;
  }
  // Reads until the door has closed its end.
  bool WaitForClose(int timeoutMs = 15000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_ && Clock::now() < until) Read(5);
    return closed_;
  }
  void Send(const std::string& bytes) { (void)!send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // The caller has gone: the board closes its side of the bridge.
  void EndBridge() { shutdown(fd_, SHUT_WR); }
  const std::string& Received() const { return received_; }

 private:
  void Read(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      received_.append(buf, size_t(n));
    } else {
      closed_ = true;
    }
  }
  int listen_ = -1, fd_ = -1, port_ = 0;
  bool closed_ = false;
  std::string received_;
};

class BoardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("node1"));
    std::filesystem::create_directories(dir.file("door"));
    Write("door/BULLETIN.PCB",
          "@X0FHello @USERNAME@ on @BOARDNAME@, @TIMELEFT@ minutes left.@X07\r\n@X0ASecond line.@X07");
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir.file(name), std::ios::binary) << content;
  }
  std::string Drop(const std::string& name, const std::string& content) {
    Write("node1/" + name, content);
    return dir.file("node1/" + name);
  }
  std::string DoorDir() const { return dir.file("door"); }
  std::string Log(int node = 1) const { return dir.read("door/LOG" + std::to_string(node) + ".TXT"); }
  // The door's directory after the door: the node status written, nothing
  // half-written or left behind.
  void ExpectDoorDirectoryClean(int node = 1) {
    EXPECT_TRUE(std::filesystem::exists(dir.file("door/NODE." + std::to_string(node)))) << "no node status";
    for (const auto& e : std::filesystem::directory_iterator(dir.file("door"))) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.size() > 4 && name.substr(name.size() - 4) == ".new") << "left behind: " << name;
      EXPECT_FALSE(name.find(".SCREEN") != std::string::npos) << "left behind: " << name;
    }
  }

  // Synchronet's environment for a native door (TERM=pc3, its SBBS
  // variables, umask 077).
  Handover Synchronet() const {
    Handover h;
    h.env = {{"TERM", "pc3"},
             {"SBBSNODE", dir.file("node1") + "/"},
             {"SBBSNNUM", "1"},
             {"SBBSCTRL", dir.file("ctrl") + "/"},
             {"DSZLOG", dir.file("node1/PROTOCOL.LOG")}};
    h.umask = 077;
    return h;
  }
  // Synchronet's Standard I/O: fds 0 and 1 a cooked pty of speed 0, fd 2
  // a pipe.
  Handover SynchronetStdio() const {
    Handover h = Synchronet();
    h.pty = true;
    h.speed = B0;
    h.stderrPipe = true;
    return h;
  }
  // ENiGMA½: fds 0 to 2 a cooked pty, TERM=xterm, the board's environment.
  Handover Enigma() const {
    Handover h;
    h.pty = true;
    h.ptyOnStderr = true;
    h.env = {{"TERM", "xterm"}};
    return h;
  }

  testing_support::ScratchDir dir;
};

// --- Synchronet, Standard I/O ------------------------------------------------

// DOOR32.SYS comm type 0 (local) with the caller on the pty, started with
// "-D %f" alone and with "-D %f -W stdio": the pty is the caller's line, not
// the sysop's console; the caller's keys are no sysop keys (ESC h was
// Alt-H, the sysop's hang-up); stderr, which the board forwards to the
// caller, gets nothing; the hang-up (SIGHUP) ends the door in order at once.
TEST_F(BoardsTest, SynchronetStandardIoDoor32) {
  for (bool withStdio : {false, true}) {
    SCOPED_TRACE(withStdio ? "-D %f -W stdio" : "-D %f");
    std::filesystem::remove(dir.file("door/LOG1.TXT"));
    const std::string path = Drop("DOOR32.SYS", Sample("synchronet/stdio/DOOR32.SYS"));
    std::vector<std::string> args = {"-D", path};
    if (withStdio) args.insert(args.end(), {"-W", "stdio"});
    BoardDoor door;
    ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"), args, DoorDir(), SynchronetStdio()));
    ASSERT_TRUE(door.WaitFor(kPause)) << door.Received() << Log();
    // DOOR32.SYS line 4, the board's software, cut to the 30 characters of a board name.
    EXPECT_THAT(door.Received(), HasSubstr("Hello tester on Synchronet BBS for Linux  Vers, 240 minutes left."));
    EXPECT_THAT(door.Received(), HasSubstr("\x1b[1;37;40mHello")) << "ANSI for an ANSI caller";
    // While the door runs the terminal is raw: no echo, no signal keys.
    termios during{};
    ASSERT_EQ(tcgetattr(door.slave(), &during), 0);
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
    int signals = 0;
    if (withStdio) {
      door.Send("\x1bh");  // ends the pause as any key does
      EXPECT_EQ(door.Wait(), 0) << door.Received();
    } else {
      EXPECT_EQ(door.SynchronetHangUp(signals), 0) << door.Received();
      EXPECT_EQ(signals, 1) << "the SIGHUP was enough";
    }
    ExpectNothingOfTheKits(door.Received());
    EXPECT_EQ(door.Stderr(), "") << "standard error goes to the caller under this board";
    EXPECT_THAT(Log(), HasSubstr("Line: CP437")) << "the local messages are in the door's log";
    EXPECT_THAT(Log(), Not(HasSubstr("Sysop hangup")));
    if (!withStdio) {
      EXPECT_THAT(Log(), HasSubstr("BBS Closed (Lost carrier)"));
    }
    ExpectDoorDirectoryClean();
    // The board gets its pty back cooked.
    termios after{};
    ASSERT_EQ(tcgetattr(door.slave(), &after), 0);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
  }
}

// DOOR.SYS names the caller by the full name of line 10; Synchronet's line
// 36 is its 8-character chat handle. Its seconds left (line 18) are the
// caller's time.
TEST_F(BoardsTest, SynchronetStandardIoDoorSys) {
  std::string file = Sample("synchronet/stdio/DOOR.SYS");
  file = WithLine(WithLine(file, 10, "Luke Walker"), 36, "Skywalke");
  const std::string path = Drop("DOOR.SYS", file);
  BoardDoor door;
  ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"), {"-D", path, "-W", "stdio"}, DoorDir(), SynchronetStdio()));
  ASSERT_TRUE(door.WaitFor(kPause)) << door.Received() << Log();
  EXPECT_THAT(door.Received(), HasSubstr("Hello Luke Walker on , 240 minutes left."));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
  ExpectNothingOfTheKits(door.Received());
  EXPECT_EQ(door.Stderr(), "");
}

// A start-up error under this board keeps off the caller's line and its
// stderr: it is in the door's log, and the exit code is 1. DORINFOA.DEF is
// Synchronet's name for node 10, which the name alone does not tell; -N
// gives it.
TEST_F(BoardsTest, SynchronetDorInfoOfNodeTen) {
  std::string file = Sample("synchronet/stdio/DORINFO1.DEF");
  const std::string path = Drop("DORINFOA.DEF", file);
  {
    BoardDoor door;
    ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"), {"-D", path, "-W", "stdio"}, DoorDir(), SynchronetStdio()));
    EXPECT_EQ(door.Wait(), 1);
    EXPECT_EQ(door.Received(), "") << "nothing reached the caller";
    EXPECT_EQ(door.Stderr(), "");
    const std::string log = dir.read("door/LOG.TXT");
    EXPECT_THAT(log, HasSubstr(path + ": boards name the files of nodes 10 and up differently"));
    EXPECT_THAT(log, HasSubstr("-N NODE"));
    EXPECT_THAT(log, Not(HasSubstr("MOLVAN UART doorkit"))) << "the banner stays on the screen";
  }
  BoardDoor door;
  ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"), {"-D", path, "-N", "10", "-W", "stdio"}, DoorDir(),
                         SynchronetStdio()));
  ASSERT_TRUE(door.WaitFor(kPause)) << door.Received() << dir.read("door/LOG.TXT");
  EXPECT_THAT(door.Received(), HasSubstr("Hello TESTER on HARNESS BBS, 240 minutes left."));
  int signals = 0;
  EXPECT_EQ(door.SynchronetHangUp(signals), 0);
  EXPECT_EQ(signals, 1);
  ExpectNothingOfTheKits(door.Received());
  EXPECT_THAT(Log(10), HasSubstr("BBS Closed (Lost carrier)"));
  ExpectDoorDirectoryClean(10);
  EXPECT_FALSE(std::filesystem::exists(dir.file("door/NODE.1"))) << "node 10 is not node 1";
}

// --- Synchronet, Socket I/O --------------------------------------------------

// The passthru socket at descriptor 12 (DOOR32.SYS line 2), fds 0 and 1 on
// /dev/null, stderr the board's log pipe: "-D %f -W fd:%h,raw". The board
// strips telnet itself: no telnet byte of the door's reaches the caller.
// The caller hangs up: end-of-file on the socket, no signal.
TEST_F(BoardsTest, SynchronetSocketIo) {
  int doorEnd, boardEnd;
  ASSERT_TRUE(LoopbackPair(doorEnd, boardEnd));
  const std::string path = Drop("DOOR32.SYS", Sample("synchronet/socket/DOOR32.SYS"));
  Handover h = Synchronet();
  h.stderrPipe = true;
  h.passFd = doorEnd;
  h.passAs = 12;
  BoardDoor door;
  ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"), {"-D", path, "-W", "fd:12,raw"}, DoorDir(), h));
  close(doorEnd);
  e2e::TestCaller caller;
  caller.SetRaw(true);
  caller.Adopt(boardEnd);
  ASSERT_TRUE(caller.WaitForText(kPause)) << caller.Screen() << door.Stderr();
  EXPECT_THAT(caller.Screen(), HasSubstr("Hello tester on Synchronet BBS for Linux  Vers, 240 minutes left."));
  EXPECT_THAT(caller.Received(), Not(HasSubstr("\xFF"))) << "no telnet on the passthru socket";
  caller.Close();
  EXPECT_EQ(door.Wait(), 0) << door.Stderr();
  ExpectNothingOfTheKits(caller.Received());
  // Here standard error is only the board's log: the local lines go there.
  EXPECT_THAT(door.Stderr(), HasSubstr("Line: CP437"));
  EXPECT_THAT(door.Stderr(), HasSubstr("Lost carrier"));
  EXPECT_THAT(Log(), HasSubstr("BBS Closed (Lost carrier)"));
  ExpectDoorDirectoryClean();
}

// --- ENiGMA½ -----------------------------------------------------------------

// io: stdio, "-D {dropFilePath} -W stdio": fds 0 to 2 the caller's pty.
// The caller hangs up: SIGHUP, and the board closes the pty.
TEST_F(BoardsTest, EnigmaStdio) {
  const std::string path = Drop("door32.sys", Sample("enigma/door32.sys"));
  BoardDoor door;
  ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"), {"-D", path, "-W", "stdio"}, DoorDir(), Enigma()));
  ASSERT_TRUE(door.WaitFor(kPause)) << door.Received() << Log();
  EXPECT_THAT(door.Received(), HasSubstr("Hello tester on Harness BBS, 546 minutes left."));
  door.Signal(SIGHUP);
  EXPECT_EQ(door.Wait(), 0) << door.Received();
  ExpectNothingOfTheKits(door.Received());
  EXPECT_THAT(Log(), HasSubstr("Line: CP437"));
  EXPECT_THAT(Log(), HasSubstr("BBS Closed (Lost carrier)"));
  ExpectDoorDirectoryClean();
}

// Without -W the handle -1 names nobody: a start-up error, exit code 1,
// with nothing on the caller's pty (it once got the sysop's start-up screen).
TEST_F(BoardsTest, EnigmaStdioWithoutWiringIsAStartUpError) {
  const std::string path = Drop("door32.sys", Sample("enigma/door32.sys"));
  BoardDoor door;
  ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"), {"-D", path}, DoorDir(), Enigma()));
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_EQ(door.Received(), "");
  EXPECT_THAT(Log(), HasSubstr(path + " line 2: handle -1 is no open socket"));
}

// io: socket, "-W connect:127.0.0.1:{srvPort},raw": the door connects to the
// board's port. The caller hangs up: SIGHUP at once and the bridge closed;
// when the door closes its socket, SIGHUP again at once. The second signal
// once killed the door in the middle of its end (NODE.1 unwritten, its
// temporary left behind); five runs, as measured.
TEST_F(BoardsTest, EnigmaSocketHangUpSignalsTwice) {
  const std::string path = Drop("door32.sys", Sample("enigma/door32.sys"));
  // What killed doors of an earlier run left: removed at this start.
  Write("door/.NODE.1.0123456789abcdef.new", "half");
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove(dir.file("door/NODE.1"));
    EnigmaPort port;
    BoardDoor door;
    ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"),
                           {"-D", path, "-W", "connect:127.0.0.1:" + std::to_string(port.port()) + ",raw"},
                           DoorDir(), Enigma()));
    ASSERT_TRUE(port.Accept()) << Log();
    ASSERT_TRUE(port.WaitFor(kPause)) << port.Received() << Log();
    port.EndBridge();
    door.Signal(SIGHUP);
    ASSERT_TRUE(port.WaitForClose()) << Log();
    door.Signal(SIGHUP);
    EXPECT_EQ(door.Wait(), 0) << "ended by signal " << door.Wait() - 128;
    ExpectNothingOfTheKits(port.Received());
    EXPECT_THAT(port.Received(), Not(HasSubstr("\xFF")));
    ExpectNothingOfTheKits(door.Received());  // the pty the board reads and drops
    ExpectDoorDirectoryClean();
  }
  EXPECT_THAT(Log(), HasSubstr("BBS Closed (Lost carrier)"));
}

// The caller hangs up while the door still fits the caller's terminal
// (the cursor test on the board's port, which nobody answers): the board's
// two SIGHUPs end the door in order at once, not by the signal.
TEST_F(BoardsTest, EnigmaSocketHangUpWhileTheTerminalIsFitted) {
  const std::string path = Drop("door32.sys", Sample("enigma/door32.sys"));
  EnigmaPort port;
  BoardDoor door;
  ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"),
                         {"-D", path, "-W", "connect:127.0.0.1:" + std::to_string(port.port()) + ",raw"}, DoorDir(),
                         Enigma()));
  ASSERT_TRUE(port.Accept()) << Log();
  ASSERT_TRUE(port.WaitFor("\x1b[6n")) << port.Received() << Log();
  door.Signal(SIGHUP);
  port.EndBridge();
  ASSERT_TRUE(port.WaitForClose()) << Log();
  door.Signal(SIGHUP);
  EXPECT_EQ(door.Wait(), 0) << "ended by signal " << door.Wait() - 128;
  EXPECT_THAT(Log(), HasSubstr("BBS Closed (Lost carrier)"));
  EXPECT_THAT(port.Received(), Not(HasSubstr("Hello")));
  ExpectNothingOfTheKits(port.Received());
  ExpectNothingOfTheKits(door.Received());
  ExpectDoorDirectoryClean();
}

// A fatal signal ends the door by that signal, with the caller's terminal
// given back cooked, its console socket gone and one line in the log.
TEST_F(BoardsTest, AFatalSignalUnderEnigma) {
  const std::string path = Drop("door32.sys", Sample("enigma/door32.sys"));
  BoardDoor door;
  ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"), {"-D", path, "-W", "stdio"}, DoorDir(), Enigma()));
  ASSERT_TRUE(door.WaitFor(kPause)) << door.Received() << Log();
  ASSERT_TRUE(std::filesystem::is_socket(dir.file("door/NODE1.SCREEN")));
  door.Signal(SIGABRT);
  EXPECT_EQ(door.Wait(), 128 + SIGABRT);
  EXPECT_THAT(Log(), HasSubstr("  Ended by signal " + std::to_string(SIGABRT)));
  EXPECT_FALSE(std::filesystem::exists(dir.file("door/NODE1.SCREEN")));
  termios after{};
  ASSERT_EQ(tcgetattr(door.slave(), &after), 0);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

// ENiGMA½ writes node 10's DORINFO as DORINFO0.DEF: not node 1's files.
TEST_F(BoardsTest, EnigmaDorInfoOfNodeTenNeedsTheNode) {
  const std::string path = Drop("DORINFO0.DEF", Sample("enigma/DORINFO1.DEF"));
  BoardDoor door;
  ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"), {"-D", path, "-W", "stdio"}, DoorDir(), Enigma()));
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_EQ(door.Received(), "");
  EXPECT_THAT(dir.read("door/LOG.TXT"), HasSubstr("give it with -N NODE"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("door/LOG1.TXT")));
}

// --- topwriters --------------------------------------------------------------

// A user base of n users with 100 - i messages.
std::string UsersDat(int n) {
  std::string all;
  for (int i = 0; i < n; ++i) {
    std::string r(1000, '\0');
    const std::string name = "User " + std::to_string(i + 1);
    const std::string where = "Town " + std::to_string(i + 1);
    r[0] = char(name.size());
    r.replace(1, name.size(), name);
    r[31] = char(where.size());
    r.replace(32, where.size(), where);
    const int32_t calls = 7, messages = 100 - i;
    std::memcpy(&r[215], &calls, 4);
    std::memcpy(&r[259], &messages, 4);
    all += r;
  }
  return all;
}

// Neither board pauses after a door: the list of 30 pages at the caller's
// page length (the title still on the screen at the first page end) and
// ends at the pause prompt.
TEST_F(BoardsTest, TopwritersPagesUnderSynchronet) {
  Write("door/USERS.DAT", UsersDat(30));
  int doorEnd, boardEnd;
  ASSERT_TRUE(LoopbackPair(doorEnd, boardEnd));
  const std::string path = Drop("DOOR32.SYS", Sample("synchronet/socket/DOOR32.SYS"));
  Handover h = Synchronet();
  h.stderrPipe = true;
  h.passFd = doorEnd;
  h.passAs = 12;
  BoardDoor door;
  ASSERT_TRUE(door.Start(e2e::ProgramPath("topwriters"), {"-D", path, "-W", "fd:12,raw", "30"}, DoorDir(), h));
  close(doorEnd);
  e2e::TestCaller caller;
  caller.SetRaw(true);
  caller.Adopt(boardEnd);
  ASSERT_TRUE(caller.WaitForText("More?")) << caller.Screen() << door.Stderr();
  EXPECT_THAT(caller.Row(1), HasSubstr("The Top 30 Best Message Writers!"));
  EXPECT_THAT(caller.Screen(), Not(HasSubstr("User 30")));
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitForText(kPause)) << caller.Screen();
  EXPECT_THAT(caller.Screen(), HasSubstr("User 30"));
  EXPECT_THAT(caller.Screen(), HasSubstr("Total Messages Posted"));
  caller.Send("x");
  EXPECT_TRUE(caller.WaitForHangUp());
  EXPECT_EQ(door.Wait(), 0);
  ExpectNothingOfTheKits(caller.Received());
}

// --- Paging -------------------------------------------------------------------

std::string Numbered(int n) { return "Line " + std::to_string(100 + n) + " of the bulletin."; }

// The highest numbered bulletin line in s (0 for none).
int LastNumbered(const std::string& s) {
  int last = 0;
  for (int n = 1; n <= 60; ++n)
    if (s.find(Numbered(n)) != std::string::npos) last = n;
  return last;
}

// The board's command line without naws: DOOR32.SYS and DORINFO give no
// page length, so the page is the caller's window (the pty's size) less
// one from the first page on, and follows a resize; with no window known
// the default holds, and so does DOOR.SYS's own page length. A page of L
// lines shows L - 1 of the bulletin and the prompt; the first one's first
// line is the heading.
struct PageCase {
  const char* name;
  const char* sample;  // of dropfiles/enigma
  int line21;          // DOOR.SYS's page length; 0 to leave the sample's
  int rows;            // the pty's window; 0 for none
  int resizeTo;        // rows after a resize at the first prompt; 0 for none
  int firstPage;       // numbered lines on the first page
  int secondPage;      // numbered lines on the second page
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class BoardPageTest : public BoardsTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(BoardPageTest, PagesFitTheCallersWindow) {
  const PageCase& c = GetParam();
  std::string bulletin = "The bulletin\r\n";
  for (int n = 1; n <= 60; ++n) bulletin += Numbered(n) + "\r\n";
  Write("door/BULLETIN.PCB", bulletin);
  std::string file = Sample(std::string("enigma/") + c.sample);
  if (c.line21) file = WithLine(file, 21, std::to_string(c.line21));
  const std::string path = Drop(c.sample, file);
  Handover h = Enigma();
  h.rows = c.rows;
  h.columns = c.rows ? 80 : 0;
  BoardDoor door;
  ASSERT_TRUE(door.Start(e2e::ProgramPath("bulletin"), {"-D", path, "-W", "stdio"}, DoorDir(), h));
  ASSERT_TRUE(door.WaitFor("\x1b[6n")) << door.Received() << Log();
  door.Send("\x1b[14;3R");  // a code page 437 terminal
  ASSERT_TRUE(door.WaitFor("More?")) << door.Received() << Log();
  const int first = LastNumbered(door.Received());
  EXPECT_EQ(first, c.firstPage) << door.Received();
  if (c.resizeTo) {
    door.Resize(80, c.resizeTo);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const size_t before = door.Received().size();
  door.Send("\r");
  ASSERT_TRUE(door.WaitFor("More?", 15000, before)) << door.Received();
  EXPECT_EQ(LastNumbered(door.Received()) - first, c.secondPage) << door.Received();
  door.Signal(SIGHUP);
  EXPECT_EQ(door.Wait(), 0);
  if (c.rows) {
    EXPECT_THAT(Log(), HasSubstr("window 80x" + std::to_string(c.rows)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, BoardPageTest,
    ::testing::Values(PageCase{"Door32FourteenRows", "door32.sys", 0, 14, 0, 11, 12},
                      PageCase{"Door32ResizedToTwenty", "door32.sys", 0, 14, 20, 11, 18},
                      PageCase{"DorInfoFourteenRows", "DORINFO1.DEF", 0, 14, 0, 11, 12},
                      PageCase{"Door32NoWindow", "door32.sys", 0, 0, 0, 22, 23},
                      PageCase{"DoorSysOwnPageLength", "DOOR.SYS", 10, 14, 20, 8, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Start-up errors of the caller's line ------------------------------------

// A port to listen on that is taken, and -W fd:N on a descriptor that is no
// connected socket, are start-up errors (exit code 1), not sessions that
// lost their caller (exit code 0, which tells the board the door ran).
TEST_F(BoardsTest, ALineThatCannotBeUsedIsAStartUpError) {
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  const std::string path = Drop("door32.sys", Sample("enigma/door32.sys"));
  e2e::RunOptions o;
  o.cwd = DoorDir();
  o.env = {{"MOLVAN", std::nullopt}, {"MOLVAN_CONSOLE", std::nullopt}, {"MOLVAN_DOORDIR", std::nullopt},
           {"MOLVAN_COM1", std::nullopt}, {"MOLVAN_DROPFILE", std::nullopt}};
  o.args = {"-D", path, "-W", "listen:127.0.0.1:" + port};
  e2e::RunResult r = e2e::Run(e2e::ProgramPath("bulletin"), o);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("-W listen:127.0.0.1:" + port + ": listen 127.0.0.1:" + port));
  EXPECT_THAT(r.err, HasSubstr("Address already in use"));
  EXPECT_THAT(r.err, Not(HasSubstr("Lost carrier")));

  // The listening socket, and a regular file, as the descriptor.
  const int file = open(dir.file("node1/door32.sys").c_str(), O_RDONLY);
  for (int fd : {taken, file}) {
    fcntl(fd, F_SETFD, 0);
    o.args = {"-D", path, "-W", "fd:" + std::to_string(fd) + ",raw"};
    r = e2e::Run(e2e::ProgramPath("bulletin"), o);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("descriptor " + std::to_string(fd) + " is no connected socket"));
  }
  close(file);
  close(taken);
}

// --- Time ---------------------------------------------------------------------

// The caller's time is counted in seconds: a minute given at hh:mm:50 (as
// DOOR.SYS's 60 seconds) runs to hh:mm+1:50, not to the next clock minute;
// the caller is told, though the door directory has no NOTIME screen. On a
// clock running 20 times faster.
TEST_F(BoardsTest, SynchronetTimeLimitOfTheDropFileInSeconds) {
#if defined(MOLVAN_SANITIZED)
  GTEST_SKIP() << "the door is built with sanitizers, which do not run under faketime";
#endif
  if (access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  std::string file = Sample("synchronet/stdio/DOOR.SYS");
  file = WithLine(WithLine(file, 18, "60"), 19, "1");
  const std::string path = Drop("DOOR.SYS", file);
  BoardDoor door;
  ASSERT_TRUE(door.Start("/usr/bin/faketime",
                         {"-f", "@2027-01-03 16:31:50 x20", e2e::ProgramPath("bulletin"), "-D", path, "-W", "stdio"},
                         DoorDir(), SynchronetStdio()));
  ASSERT_TRUE(door.WaitFor("Your time is up.", 20000)) << door.Received() << Log();
  EXPECT_EQ(door.Wait(), 0);
  const std::string log = Log();
  const size_t closed = log.find("  BBS Closed (Usertime expired)");
  ASSERT_NE(closed, std::string::npos) << log;
  const std::string at = log.substr(closed - 8, 8);
  EXPECT_GE(at, "16:32:49") << log;
  EXPECT_LE(at, "16:33:10") << log;
  ExpectNothingOfTheKits(door.Received());
}

}  // namespace
