// The door's caller on every wiring a board uses: a telnet caller who dials
// a listening door, a socket the board accepted and passed on (fd:), the
// caller on standard input and output (stdio), a terminal that speaks
// UTF-8; and a caller who goes away or sends telnet commands of their own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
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

const std::string kRule(79, '-');
const std::string kTitle3 = "                       The Top 3 Best Message Writers!";
const std::string kHeader = " N#  User                    Location                    Messages        Calls";
const std::string kAnn = "  1. Ann Lee                 Oslo                           1.200          300";
const std::string kBob = "  2. Bob Stone               Lyon                             800           20";
const std::string kEmpty3 = "  3.                                                            0            0";
const std::string kTotals = "   Total Messages Posted: [  5.000] <-=( )=-> Total System Calls: [  1.000]";

// Telnet commands as they stand on the wire.
std::string Iac(uint8_t verb, uint8_t option) { return std::string{char(0xFF), char(verb), char(option)}; }
constexpr uint8_t kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

// Node 1 with a caller at 38400 bit/s on COM1, through the given driver.
json Board(int portType, json users = nullptr) {
  json b = e2e::RemoteBoard(portType);
  b["users"].push_back({{"name", "Bob Stone"}, {"location", "Lyon"}, {"messages", 800}, {"calls", 20}});
  if (!users.is_null()) b["users"] = users;
  return b;
}

std::string DriverName(int portType) { return portType == 1 ? "Fossil" : "Uart"; }

// Whether the program has not ended yet (it is not reaped).
bool StillRunning(const e2e::Child& c) {
  siginfo_t info{};
  return waitid(P_PID, c.pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// A descriptor the door inherits: close-on-exec off.
void Inherit(int fd) { fcntl(fd, F_SETFD, 0); }

// True when every byte sequence in s is well-formed UTF-8.
bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

class WiringTest : public ::testing::Test {
 protected:
  void WriteBoard(const json& description) {
    std::string error;
    ASSERT_TRUE(board::WriteBoard(description, dir.path(), &error)) << error;
  }
  e2e::RunOptions Door(const std::string& wiring, const std::string& count = "3") {
    e2e::RunOptions o;
    o.args = {"1", count};
    o.cwd = dir.path();
    o.env = {{"MOLVAN", "C:\\BBS"}, {"MOLVAN_DRIVE_C", dir.path()}, {"MOLVAN_CONSOLE", "none"},
             {"MOLVAN_COM1", wiring}};
    return o;
  }
  // The door with standard input on `in` and standard output on `out`, as a
  // Linux board starts a native door: the shell puts the descriptors in
  // place and becomes the door, whose exit code and signals are its own.
  e2e::Child StartOnStdio(int in, int out, e2e::RunOptions o) {
    Inherit(in);
    Inherit(out);
    std::string n = std::to_string(in), m = std::to_string(out);
    std::string script = "exec \"$0\" \"$@\" <&" + n + " >&" + m + " " + n + "<&-";
    if (out != in) script += " " + m + ">&-";
    std::vector<std::string> args = {"-c", script, e2e::ProgramPath("topwriters")};
    args.insert(args.end(), o.args.begin(), o.args.end());
    o.args = args;
    return e2e::Start("/bin/sh", o);
  }
  static void ExpectReport(const e2e::TestCaller& caller) {
    EXPECT_EQ(caller.Row(1), kTitle3);
    EXPECT_EQ(caller.Row(3), kHeader);
    EXPECT_EQ(caller.Row(4), kRule);
    EXPECT_EQ(caller.Row(5), kAnn);
    EXPECT_EQ(caller.Row(6), kBob);
    EXPECT_EQ(caller.Row(7), kEmpty3);
    EXPECT_EQ(caller.Row(8), kRule);
    EXPECT_EQ(caller.Row(9), kTotals);
  }
  // The door offers to echo and to suppress go-ahead, and asks for binary
  // both ways.
  static void ExpectNegotiation(const e2e::TestCaller& caller) {
    for (const std::string& cmd : {Iac(kWill, kEcho), Iac(kWill, kSga), Iac(kWill, kBinary), Iac(kDo, kSga),
                                   Iac(kDo, kBinary)})
      EXPECT_THAT(caller.Wire(), HasSubstr(cmd)) << "verb " << int(uint8_t(cmd[1])) << " option " << int(cmd[2]);
  }

  testing_support::ScratchDir dir;
};

// listen: the door answers one caller; until one dials, it waits.

class ListenWiringTest : public WiringTest, public ::testing::WithParamInterface<int> {};

TEST_P(ListenWiringTest, TheDoorWaitsForItsCallerAndSendsHimTheReport) {
  WriteBoard(Board(GetParam()));
  int port = e2e::TestCaller::FreePort();
  ASSERT_NE(port, 0);
  e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door("listen:127.0.0.1:" + std::to_string(port)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(StillRunning(door)) << "the door waits for a caller\n" << door.Err();
  e2e::TestCaller caller;
  ASSERT_TRUE(caller.Connect(port)) << door.Err();
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  ExpectReport(caller);
  ExpectNegotiation(caller);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ListenWiringTest, ::testing::Values(1, 2),
                         [](const auto& info) { return DriverName(info.param); });

// fd:N: the board has the caller's connection and passes it to the door.

struct FdCase {
  const char* name;
  bool tcp;   // a TCP connection the board accepted, else one end of a socket pair
  bool raw;   // ",raw": no telnet on the socket
};
void PrintTo(const FdCase& c, std::ostream* os) { *os << c.name; }

class FdWiringTest : public WiringTest, public ::testing::WithParamInterface<FdCase> {};

TEST_P(FdWiringTest, TheDoorTalksToTheCallerOnTheSocketItInherited) {
  const FdCase& c = GetParam();
  WriteBoard(Board(2));
  e2e::TestCaller caller;
  int doorEnd = -1;
  if (c.tcp) {
    // The board answers the call and hands the accepted socket on.
    int board = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(board, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(board, 1), 0);
    ASSERT_EQ(getsockname(board, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ASSERT_TRUE(caller.Connect(ntohs(addr.sin_port)));
    doorEnd = accept4(board, nullptr, nullptr, SOCK_CLOEXEC);
    close(board);
  } else {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    caller.Adopt(sv[0]);
    doorEnd = sv[1];
  }
  ASSERT_GE(doorEnd, 0);
  caller.SetRaw(c.raw);
  Inherit(doorEnd);
  // A raw line gets nothing but the report (no test of the terminal
  // either); over telnet the terminal is fitted as always.
  std::string wiring = "fd:" + std::to_string(doorEnd) + (c.raw ? ",raw,nodetect" : "");
  e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door(wiring));
  close(doorEnd);  // the door has its own copy; the caller hears the door's close
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  ExpectReport(caller);
  if (c.raw) {
    EXPECT_EQ(caller.Wire(), caller.Received()) << "nothing but data on a raw line";
    EXPECT_EQ(caller.Wire().substr(0, 17), "\x1b[0;37;40m\x1b[2J\x1b[H");
  } else {
    ExpectNegotiation(caller);
  }
}

INSTANTIATE_TEST_SUITE_P(Sockets, FdWiringTest,
                         ::testing::Values(FdCase{"SocketPair", false, false}, FdCase{"SocketPairRaw", false, true},
                                           FdCase{"AcceptedTcp", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// stdio: the caller on standard input and output, raw bytes.

TEST_F(WiringTest, StdioCarriesTheReportAsRawBytes) {
  WriteBoard(Board(2));
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  e2e::Child door = StartOnStdio(sv[1], sv[1], Door("stdio,nodetect"));
  close(sv[1]);
  e2e::TestCaller caller;
  caller.Adopt(sv[0]);
  caller.SetRaw(true);
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  ExpectReport(caller);
  EXPECT_EQ(caller.Wire().substr(0, 17), "\x1b[0;37;40m\x1b[2J\x1b[H") << "no telnet negotiation before the report";
  EXPECT_EQ(caller.Wire(), caller.Received());
  EXPECT_THAT(door.Err(), Not(HasSubstr("MOLVAN_COM1")));
}

TEST_F(WiringTest, TheSampleBoardThroughStdioInUtf8) {
  std::ifstream in(std::string(MOLVAN_SOURCE_DIR) + "/tools/sample/board.json");
  ASSERT_TRUE(in) << "the sample board";
  json sample = json::parse(in);
  WriteBoard(sample);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  e2e::RunOptions o = Door("stdio,utf8", "5");
  o.args[0] = "2";  // the sample's node with a caller
  e2e::Child door = StartOnStdio(sv[1], sv[1], o);
  close(sv[1]);
  e2e::TestCaller caller;
  caller.Adopt(sv[0]);
  caller.SetRaw(true);
  caller.SetUtf8(true);
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  EXPECT_THAT(caller.Row(1), HasSubstr("The Top 5 Best Message Writers!"));
  EXPECT_THAT(caller.Screen(), HasSubstr("Jürgen Hoffmann"));
  EXPECT_TRUE(IsUtf8(caller.Received()));
}

// utf8: code page 437 out becomes UTF-8 for the caller's terminal.

struct Utf8Case {
  int portType;
  bool utf8;
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << DriverName(c.portType) << (c.utf8 ? "Utf8" : "Cp437"); }

class Utf8WiringTest : public WiringTest, public ::testing::WithParamInterface<Utf8Case> {};

TEST_P(Utf8WiringTest, NamesInCodePage437ReachTheCallersTerminalAsItShowsThem) {
  const Utf8Case& c = GetParam();
  WriteBoard(Board(c.portType, json::parse(R"([
    {"name": "Åsa Ström", "location": "Malmö ░▒▓█", "messages": 1200, "calls": 300},
    {"name": "┌─┐ Box │ Man └─┘", "location": "Zürich ½ ±", "messages": 800, "calls": 20}])")));
  e2e::TestCaller caller;
  caller.SetUtf8(c.utf8);
  e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door(caller.Wiring() + (c.utf8 ? ",utf8" : "")));
  ASSERT_TRUE(caller.Accept()) << door.Err();
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  // The same screen either way: the columns count characters, not bytes.
  EXPECT_EQ(caller.Row(5), "  1. Åsa Ström               Malmö ░▒▓█                     1.200          300");
  EXPECT_EQ(caller.Row(6), "  2. ┌─┐ Box │ Man └─┘       Zürich ½ ±                       800           20");
  const std::string& got = caller.Received();
  if (c.utf8) {
    EXPECT_TRUE(IsUtf8(got));
    EXPECT_THAT(got, HasSubstr("\xC3\x85sa Str\xC3\xB6m"));                   // Åsa Ström
    EXPECT_THAT(got, HasSubstr("\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88"));  // ░▒▓█
    EXPECT_THAT(got, HasSubstr("\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90"));      // ┌─┐
  } else {
    EXPECT_THAT(got, HasSubstr("\x8F" "sa Str\x94m"));
    EXPECT_THAT(got, HasSubstr("\xB0\xB1\xB2\xDB"));
    EXPECT_THAT(got, HasSubstr("\xDA\xC4\xBF"));
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, Utf8WiringTest,
                         ::testing::Values(Utf8Case{1, true}, Utf8Case{2, true}, Utf8Case{2, false}),
                         [](const auto& info) {
                           return DriverName(info.param.portType) + (info.param.utf8 ? "Utf8" : "Cp437");
                         });

// 0xFF in what the door sends: doubled on a telnet line, as it is on a raw one.

TEST_F(WiringTest, ByteFFReachesTheCallerAsOneDataByte) {
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "telnet");
    // U+00A0 is code page 437's 0xFF.
    WriteBoard(Board(2, json::parse(R"([{"name": "Ann\u00A0Lee", "location": "Oslo", "messages": 1, "calls": 1}])")));
    e2e::TestCaller caller;
    caller.SetRaw(raw);
    e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door(caller.Wiring() + (raw ? ",raw" : "")));
    ASSERT_TRUE(caller.Accept()) << door.Err();
    EXPECT_TRUE(caller.WaitForHangUp(15000));
    EXPECT_EQ(door.Wait(), 0) << door.Err();
    EXPECT_THAT(caller.Received(), HasSubstr("Ann\xFFLee"));
    EXPECT_THAT(caller.Wire(), HasSubstr(raw ? "Ann\xFFLee" : "Ann\xFF\xFFLee"));
    EXPECT_THAT(caller.Row(5), HasSubstr("Ann\u00A0Lee"));
  }
}

// The caller's own telnet commands and a doubled 0xFF: the door answers
// what it must, and the report is undisturbed.
TEST_F(WiringTest, TheCallersTelnetCommandsDoNotDisturbTheReport) {
  json users = json::array();
  for (int i = 1; i <= 30; ++i) {
    char name[16], town[16];
    std::snprintf(name, sizeof name, "Writer %02d", i);
    std::snprintf(town, sizeof town, "Town %02d", i);
    users.push_back({{"name", name}, {"location", town}, {"messages", 3000 - i}, {"calls", 100 + i}});
  }
  WriteBoard(Board(1, users));
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  // The door's end takes little: with what the board sent before, still
  // unread, the report of thirty rows does not fit, so the door cannot end
  // before the caller reads. Meanwhile it reads what the caller sent.
  int small = 1;
  ASSERT_EQ(setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  std::string board(1000, '.');
  ASSERT_EQ(write(sv[1], board.data(), board.size()), ssize_t(board.size()));
  e2e::TestCaller caller;
  caller.Adopt(sv[0]);
  // Waiting on the line when the door takes it: requests for options the
  // door does not speak, a window size, a no-operation, data with a
  // doubled 0xFF, and a go-ahead.
  std::string fromCaller = Iac(kDo, kTtype) + Iac(kWill, kNaws) +
                           std::string("\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0", 9) + "\xFF\xF1" + "a\xFF\xFF" "b\r\n" +
                           "\xFF\xF9";
  caller.SendRaw(fromCaller);
  Inherit(sv[1]);
  const std::string wiring = "fd:" + std::to_string(sv[1]) + ",nodetect";
  e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door(wiring, "30"));
  close(sv[1]);
  // Until the door has taken every byte the caller sent.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int unread = 1;
  while (ioctl(sv[0], SIOCOUTQ, &unread) == 0 && unread > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(unread, 0);
  EXPECT_TRUE(StillRunning(door)) << "the door waits for the caller to read";
  EXPECT_TRUE(caller.WaitForHangUp(15000));
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  ExpectNegotiation(caller);
  EXPECT_THAT(caller.Wire(), HasSubstr(Iac(kWont, kTtype))) << "the door has no terminal type of its own";
  EXPECT_THAT(caller.Wire(), HasSubstr(Iac(kDo, kNaws))) << "the door takes the caller's window size";
  // Nothing of the caller's bytes comes back, and the screen is the report's.
  size_t report = caller.Received().find("\x1b[0;37;40m\x1b[2J");
  ASSERT_NE(report, std::string::npos);
  EXPECT_EQ(caller.Received().substr(0, report), board);
  EXPECT_THAT(caller.Received(), Not(HasSubstr("a\xFF" "b")));
  EXPECT_EQ(caller.Row(20), " 28. Writer 28               Town 28                        2.972          128");
  EXPECT_EQ(caller.Row(21), " 29. Writer 29               Town 29                        2.971          129");
  EXPECT_EQ(caller.Row(22), " 30. Writer 30               Town 30                        2.970          130");
  EXPECT_EQ(caller.Row(23), kRule);
  EXPECT_EQ(caller.Row(24), kTotals);
}

// A caller who goes away: the door ends as usual, with exit code 0, and
// neither dies of SIGPIPE nor waits for ever.

class HangUpTest : public WiringTest, public ::testing::WithParamInterface<int> {};

TEST_P(HangUpTest, ACallerGoneBeforeTheDoorStarts) {
  WriteBoard(Board(GetParam()));
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  close(sv[0]);
  Inherit(sv[1]);
  const std::string wiring = "fd:" + std::to_string(sv[1]) + ",nodetect";
  e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door(wiring, "30"));
  close(sv[1]);
  EXPECT_EQ(door.Wait(), 0) << door.Err();
}

INSTANTIATE_TEST_SUITE_P(Drivers, HangUpTest, ::testing::Values(1, 2),
                         [](const auto& info) { return DriverName(info.param); });

// In the middle of the report: the caller's side is behind and takes
// little, so the door waits with the rest of a report of about 7,800 bytes
// (thirty rows of block characters, three bytes each in UTF-8); the caller
// reads a few bytes and hangs up.

struct MidReportCase {
  const char* name;
  int portType;
  bool pipe;  // standard output on a pipe (stdio), else a socket (fd:)
};
void PrintTo(const MidReportCase& c, std::ostream* os) { *os << c.name; }

class HangUpMidReportTest : public WiringTest, public ::testing::WithParamInterface<MidReportCase> {};

TEST_P(HangUpMidReportTest, TheDoorEndsNormally) {
  const MidReportCase& c = GetParam();
  json users = json::array();
  std::string block, shade;
  for (int i = 0; i < 23; ++i) block += "█";
  for (int i = 0; i < 27; ++i) shade += "▓";
  for (int i = 0; i < 30; ++i)
    users.push_back({{"name", block}, {"location", shade}, {"messages", 1000 - i}, {"calls", 1000000 + i}});
  WriteBoard(Board(c.portType, users));
  // The caller reads callerEnd and holds keys (the door's input, which
  // stays open: its end would be a hang-up of its own); the door writes
  // doorEnd and reads input.
  int callerEnd = -1, doorEnd = -1, input = -1, keys = -1;
  if (c.pipe) {
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    // A pipe of 4,096 bytes that still holds 3,000 the board sent before.
    ASSERT_EQ(fcntl(out[0], F_SETPIPE_SZ, 4096), 4096);
    ASSERT_EQ(write(out[1], std::string(3000, '.').data(), 3000), 3000);
    callerEnd = out[0];
    doorEnd = out[1];
    input = in[0];
    keys = in[1];
  } else {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // The smallest send buffer, with 1,000 bytes the board sent before.
    int small = 1;
    ASSERT_EQ(setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(write(sv[1], std::string(1000, '.').data(), 1000), 1000);
    callerEnd = sv[0];
    doorEnd = sv[1];
    Inherit(doorEnd);
  }
  e2e::Child door = c.pipe ? StartOnStdio(input, doorEnd, Door("stdio,utf8", "30"))
                           : e2e::Start(e2e::ProgramPath("topwriters"),
                                        Door("fd:" + std::to_string(doorEnd) + ",utf8", "30"));
  close(doorEnd);
  if (input >= 0) close(input);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(StillRunning(door)) << "the report did not wait for the caller\n" << door.Err();
  char first[10];
  ASSERT_EQ(read(callerEnd, first, sizeof first), ssize_t(sizeof first));
  close(callerEnd);
  EXPECT_EQ(door.Wait(10), 0) << door.Err();
  if (keys >= 0) close(keys);
}

INSTANTIATE_TEST_SUITE_P(Lines, HangUpMidReportTest,
                         ::testing::Values(MidReportCase{"StdioFossil", 1, true}, MidReportCase{"StdioUart", 2, true},
                                           MidReportCase{"SocketFossil", 1, false},
                                           MidReportCase{"SocketUart", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A termination request while the start-up still waits on the line: the
// fitting of a telnet caller's terminal that answers nothing (which would
// wait its second), a listen: that no caller dials, a connect: to a peer
// that takes the call and says nothing. The wait gives up at once and the
// door ends in order: node status, the closing log line, exit code 0; a
// second signal during that end changes nothing.

enum class StartWait { kFitting, kListen, kDial };
struct StartSignalCase {
  const char* name;
  StartWait wait;
  int sig;
  int portType;
  const char* reason;
};
void PrintTo(const StartSignalCase& c, std::ostream* os) { *os << c.name; }

// Until the door has bound 127.0.0.1:port (a bind there fails), or the time is over.
bool Bound(int port, int timeoutMs = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    const bool taken = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    close(s);
    if (taken) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class StartUpSignalTest : public WiringTest, public ::testing::WithParamInterface<StartSignalCase> {};

TEST_P(StartUpSignalTest, ARequestDuringAStartUpWaitEndsTheDoorInOrder) {
  using Clock = std::chrono::steady_clock;
  const StartSignalCase& c = GetParam();
  WriteBoard(Board(c.portType));
  // No telnet of its own, no answer to the cursor test: a client that
  // answers nothing.
  e2e::TestCaller caller;
  caller.SetRaw(true);
  const int port = e2e::TestCaller::FreePort();
  ASSERT_NE(port, 0);
  const std::string wiring = c.wait == StartWait::kDial ? caller.Wiring() : "listen:127.0.0.1:" + std::to_string(port);
  e2e::Child door = e2e::Start(e2e::ProgramPath("topwriters"), Door(wiring));
  switch (c.wait) {
    case StartWait::kFitting:
      ASSERT_TRUE(caller.Connect(port)) << door.Err();
      // The cursor test: a telnet client that said nothing for a while is
      // asked where the cursor is, and the wait goes on to the second.
      ASSERT_TRUE(caller.WaitForReceived("\x1b[6n", 0, 10000)) << door.Err();
      break;
    case StartWait::kListen:
      ASSERT_TRUE(Bound(port)) << door.Err();
      break;
    case StartWait::kDial:
      ASSERT_TRUE(caller.Accept()) << door.Err();
      break;
  }
  const auto signalled = Clock::now();
  door.Signal(c.sig);
  if (c.wait != StartWait::kListen) {
    ASSERT_TRUE(caller.WaitForHangUp(10000)) << door.Err();
    const auto hungUp = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    EXPECT_LT(hungUp.count(), 500) << "the line waited on instead of ending";
    RecordProperty("hangUpMs", int(hungUp.count()));
    EXPECT_THAT(caller.Received(), HasSubstr("Bye!\r\r"));
    EXPECT_THAT(caller.Received(), Not(HasSubstr("Best Message Writers")));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Again, as a board signals once the line has gone, while the end (its
  // hang-up's pause) still runs: the same request.
  door.Signal(c.sig);
  EXPECT_EQ(door.Wait(), 0) << door.Err();
  const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
  // The hang-up's own pause (0.6 s with FOSSIL, 1 s on the UART) and no wait.
  EXPECT_LT(ended.count(), 4000);
  RecordProperty("endedMs", int(ended.count()));
  EXPECT_THAT(door.Err(), HasSubstr("Closing Comport."));
  EXPECT_THAT(door.Err(), HasSubstr(std::string("\u25A0 ") + c.reason));
  const std::string node = dir.read("BBS/SYS/NODE.1");
  ASSERT_EQ(node.size(), 106u) << "the node status is written";
  EXPECT_EQ(node[71], 0) << "status";
  EXPECT_EQ(node.substr(1, 12), "Carla Caller");
  EXPECT_THAT(dir.read("BBS/CAP/LOG1.TXT"), HasSubstr(std::string("  BBS Closed (") + c.reason + ")\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, StartUpSignalTest,
    ::testing::Values(StartSignalCase{"FittingTerm", StartWait::kFitting, SIGTERM, 1, "Stopped by the host"},
                      StartSignalCase{"FittingHangUp", StartWait::kFitting, SIGHUP, 1, "Lost carrier"},
                      StartSignalCase{"FittingTermUart", StartWait::kFitting, SIGTERM, 2, "Stopped by the host"},
                      // Nobody has called yet: no caller's line to hang up.
                      StartSignalCase{"ListenTerm", StartWait::kListen, SIGTERM, 1, "Stopped by the host"},
                      StartSignalCase{"ListenHangUp", StartWait::kListen, SIGHUP, 1, "Stopped by the host"},
                      StartSignalCase{"ListenHangUpUart", StartWait::kListen, SIGHUP, 2, "Stopped by the host"},
                      StartSignalCase{"DialTerm", StartWait::kDial, SIGTERM, 1, "Stopped by the host"},
                      StartSignalCase{"DialHangUp", StartWait::kDial, SIGHUP, 1, "Lost carrier"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
