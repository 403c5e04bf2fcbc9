#include "pc/line/line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pc/dos/idle.h"
#include "pc/line/internal.h"
#include "pc/line/loopback.h"

namespace pc {
namespace {

const std::string kIac = "\xFF";
const std::string kWill = "\xFB", kWont = "\xFC", kDo = "\xFD", kDont = "\xFE";
const std::string kBinary = "\x00", kEcho = "\x01", kSga = "\x03";

std::string Opt(const std::string& cmd, const char opt) { return kIac + cmd + std::string(1, opt); }

// Reads what the peer end has within ms milliseconds (stops after a quiet
// 50 ms once something arrived).
std::string ReadPeer(int fd, int ms = 1000) {
  std::string s;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, s.empty() ? 20 : 50) <= 0) {
      if (!s.empty()) break;
      continue;
    }
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, size_t(n));
  }
  return s;
}

void WritePeer(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }

// The three negotiations the line opens with, and the two requests.
std::string Negotiation() {
  return Opt(kWill, 1) + Opt(kWill, 3) + Opt(kWill, 0) + Opt(kDo, 3) + Opt(kDo, 0);
}

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LinesReset();
    SetLineStepping(true);
  }
  void TearDown() override {
    LinesReset();
    SetLineStepping(false);
    for (int fd : peers_) close(fd);
  }

  // A line on port 1 wired to one end of a socket pair, as fd:N wires it;
  // returns the peer's end.
  int SocketLine(const std::string& options = "") {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string value = "fd:" + std::to_string(sv[0]) + options + ",nodetect";
    setenv("MOLVAN_COM1", value.c_str(), 1);
    line_ = WiredLine(1);
    unsetenv("MOLVAN_COM1");
    EXPECT_NE(line_, nullptr);
    EXPECT_TRUE(LineConnect(line_));
    peers_.push_back(sv[1]);
    return sv[1];
  }

  Line* line_ = nullptr;
  std::vector<int> peers_;
};

TEST_F(LineTest, LoopbackCarriesBytesAndModemLines) {
  Line* loop = WireLoopback(2);
  ASSERT_EQ(WiredLine(2), loop);
  ASSERT_TRUE(LineConnect(loop));
  LoopbackSend(loop, "hi");
  EXPECT_EQ(LineAvailable(loop), 2u);
  EXPECT_EQ(LinePeek(loop), 'h');
  EXPECT_EQ(LineTake(loop), 'h');
  EXPECT_EQ(LineTake(loop), 'i');
  EXPECT_EQ(LineTake(loop), -1);
  LineWrite(loop, "out\xFF");
  EXPECT_EQ(LoopbackTake(loop), "out\xFF") << "no telnet on a loopback";

  ModemLines m = LineModem(loop);
  EXPECT_TRUE(m.carrier && m.cts && m.dsr && !m.ring);
  LoopbackSetRing(loop, true);
  LoopbackSetCts(loop, false);
  m = LineModem(loop);
  EXPECT_TRUE(m.ring);
  EXPECT_FALSE(m.cts);

  LineSetDtr(loop, false);
  EXPECT_FALSE(LineModem(loop).carrier) << "the modem drops the carrier with DTR";
  EXPECT_EQ(LoopbackDtrDrops(loop), 1);
  LineSetDtr(loop, true);
  EXPECT_TRUE(LoopbackDtr(loop));
  LoopbackSetCarrier(loop, true);
  LoopbackSetHangUpOnDtr(loop, false);
  LineSetDtr(loop, false);
  EXPECT_TRUE(LineModem(loop).carrier);
  EXPECT_EQ(LoopbackDtrDrops(loop), 2);
}

TEST_F(LineTest, TelnetNegotiatesAndStripsTheProtocol) {
  int peer = SocketLine();
  EXPECT_EQ(ReadPeer(peer), Negotiation());
  // The caller agrees, sends data with a doubled 0xFF and a command inside.
  WritePeer(peer, Opt(kDo, 1) + Opt(kDo, 3) + Opt(kDo, 0) + Opt(kWill, 0) + "a" + kIac + kIac + "b" + kIac +
                      "\xF1" /* NOP */ + "c");
  std::string got;
  for (int b; (b = LineTake(line_)) >= 0;) got += char(b);
  EXPECT_EQ(got, "a\xFF" "bc");
  // Replies to requests it had not asked for are answered by libtelnet;
  // none of this is data. A caller that speaks telnet is asked for its
  // window size, terminal type and character set.
  LineWrite(line_, "x\xFFy");
  LineFlush(line_);
  EXPECT_EQ(ReadPeer(peer), Opt(kDo, 31) + Opt(kDo, 24) + Opt(kWill, 42) + "x\xFF\xFFy");
}

// Output without an IAC skips the protocol's send path; written a byte at
// a time (as the port sends) or in runs, every 0xFF is still doubled and
// the order kept.
TEST_F(LineTest, TelnetDoublesEveryIacInOutputByteByByteAndInRuns) {
  int peer = SocketLine();
  ReadPeer(peer);
  for (char c : std::string("a\xFF" "b")) LineWrite(line_, uint8_t(c));
  LineWrite(line_, "cd\xFF\xFF" "e");
  LineWrite(line_, "\xFF");
  LineWrite(line_, "fg");
  LineFlush(line_);
  EXPECT_EQ(ReadPeer(peer), "a\xFF\xFF" "bcd\xFF\xFF\xFF\xFF" "e\xFF\xFF" "fg");
}

TEST_F(LineTest, ConnectTriedOnceTheAttemptIsMade) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  peers_.push_back(sv[1]);
  setenv("MOLVAN_COM1", ("fd:" + std::to_string(sv[0]) + ",nodetect").c_str(), 1);
  Line* line = WiredLine(1);
  unsetenv("MOLVAN_COM1");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(WiredLine(1), line) << "the same line on every look";
  EXPECT_FALSE(LineConnectTried(line));
  ASSERT_TRUE(LineConnect(line));
  EXPECT_TRUE(LineConnectTried(line));

  setenv("MOLVAN_COM3", "nonsense", 1);
  EXPECT_EQ(WiredLine(3), nullptr);
  setenv("MOLVAN_COM3", ("fd:" + std::to_string(sv[0]) + ",nodetect").c_str(), 1);
  EXPECT_EQ(WiredLine(3), nullptr) << "a port is looked at once";
  unsetenv("MOLVAN_COM3");
}

// Enter is one CR whatever is wired: the LF or NUL that terminals and
// telnet clients send after CR is dropped, in telnet's binary mode too; an
// LF or a NUL after anything else is taken.
struct EnterCase {
  const char* name;
  std::vector<std::string> reads;  // what the caller's end writes, one piece at a time
  std::string taken;
};
const EnterCase kEnterCases[] = {
    {"CrLf", {"a\r\nb"}, "a\rb"},
    {"CrNul", {std::string("a\r\0b", 4)}, "a\rb"},
    {"CrAlone", {"a\rb"}, "a\rb"},
    {"LfAlone", {"a\nb"}, "a\nb"},
    {"CrThenLfInTheNextRead", {"a\r", "\nb"}, "a\rb"},
    {"EnterTwice", {"\r\n\r\n"}, "\r\r"},
    {"CrCrLf", {"\r\r\n"}, "\r\r"},
    {"LfThenCrLf", {"\n\r\n"}, "\n\r"},
    {"CrLfLf", {"\r\n\n"}, "\r\n"},
    {"NulAlone", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
};
void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class EnterTest : public LineTest,
                  public ::testing::WithParamInterface<std::tuple<const char*, EnterCase>> {
 protected:
  // Wires port 1 as named and returns the caller's end (-1: the loopback).
  int Wire(const std::string& wiring) {
    if (wiring == "loopback") {
      line_ = WireLoopback(1);
      EXPECT_TRUE(LineConnect(line_));
      return -1;
    }
    if (wiring == "stdio") {
      int in[2], out[2];
      EXPECT_EQ(pipe(in), 0);
      EXPECT_EQ(pipe(out), 0);
      Wiring w;
      w.kind = "stdio";
      line_ = NewLine(1, w, MakeStdioTransport(in[0], out[1]));
      RegisterLine(1, line_);
      EXPECT_TRUE(LineConnect(line_));
      for (int fd : {in[0], in[1], out[0], out[1]}) peers_.push_back(fd);
      return in[1];
    }
    if (wiring == "tty") {
      int master, slave;
      char name[128];
      EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
      const std::string value = std::string("tty:") + name;
      setenv("MOLVAN_COM1", value.c_str(), 1);
      line_ = WiredLine(1);
      unsetenv("MOLVAN_COM1");
      EXPECT_TRUE(LineConnect(line_));
      close(slave);
      peers_.push_back(master);
      return master;
    }
    const int peer = SocketLine(wiring == "raw" ? ",raw" : "");
    if (wiring != "raw") ReadPeer(peer);  // the negotiation
    if (wiring == "telnet binary") WritePeer(peer, Opt(kWill, 0));
    return peer;
  }
};

TEST_P(EnterTest, CrLfAndCrNulAreOneCr) {
  const auto& [wiring, c] = GetParam();
  const int peer = Wire(wiring);
  ASSERT_NE(line_, nullptr);
  std::string got;
  for (const std::string& piece : c.reads) {
    if (peer < 0) LoopbackSend(line_, piece);
    else WritePeer(peer, piece);
    // What the host has arrives by the next read (a pseudo-terminal may
    // take a moment).
    for (int i = 0; i < 100 && LineAvailable(line_) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (int b; (b = LineTake(line_)) >= 0;) got += char(b);
  }
  EXPECT_EQ(got, c.taken);
}

INSTANTIATE_TEST_SUITE_P(Wirings, EnterTest,
                         ::testing::Combine(::testing::Values("stdio", "raw", "telnet", "telnet binary", "tty",
                                                              "loopback"),
                                            ::testing::ValuesIn(kEnterCases)),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

TEST_F(LineTest, RawSocketPassesBytesUnchanged) {
  int peer = SocketLine(",raw");
  LineWrite(line_, "\xFF\x01");
  LineFlush(line_);
  EXPECT_EQ(ReadPeer(peer), "\xFF\x01") << "no negotiation, no doubling";
  WritePeer(peer, "\xFF\xFF");
  EXPECT_EQ(LineTake(line_), 0xFF);
  EXPECT_EQ(LineTake(line_), 0xFF);
}

TEST_F(LineTest, Utf8ConvertsBothWays) {
  int peer = SocketLine(",raw,utf8");
  LineWrite(line_, "\xC4\xB3" "A");
  LineFlush(line_);
  EXPECT_EQ(ReadPeer(peer), "\xE2\x94\x80\xE2\x94\x82" "A");
  WritePeer(peer, "\xE2\x94");  // a sequence arriving in two pieces
  EXPECT_EQ(LineTake(line_), -1);
  WritePeer(peer, "\x80z");
  EXPECT_EQ(LineTake(line_), 0xC4);
  EXPECT_EQ(LineTake(line_), 'z');
}

TEST_F(LineTest, Utf8UnderTelnet) {
  int peer = SocketLine(",utf8");
  ReadPeer(peer);
  LineWrite(line_, "\xC4");
  LineFlush(line_);
  EXPECT_EQ(ReadPeer(peer), "\xE2\x94\x80");
  WritePeer(peer, "\xE2\x94\x80");
  EXPECT_EQ(LineTake(line_), 0xC4);
}

// A UTF-8 terminal on a line left at code page 437: what it types arrives
// as code page 437 where code page 437 has the character, whole even when
// it comes in pieces; a byte that begins a sequence and is followed by
// nothing (a code page 437 terminal's box character) arrives on its own
// once the rest has had time to come.
TEST_F(LineTest, Utf8TypedAtACodePage437Line) {
  int peer = SocketLine(",raw");
  WritePeer(peer, "\xC3\xB6" "\xE2\x94");
  EXPECT_EQ(LineTake(line_), 0x94);
  EXPECT_EQ(LineTake(line_), -1) << "held until the rest comes";
  WritePeer(peer, "\x80" "\xC3");
  EXPECT_EQ(LineTake(line_), 0xC4);
  EXPECT_EQ(LineTake(line_), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(kTypedHoldMs + 20));
  EXPECT_EQ(LineTake(line_), 0xC3) << "let go as it stands";
  EXPECT_EQ(LineTake(line_), -1);
}

// A character code page 437 lacks ("€", an emoji) arrives as one "?", as it
// does on a UTF-8 line, also when its bytes come in pieces; a byte of no
// well-formed sequence still arrives as it is.
TEST_F(LineTest, Utf8TypedAtACodePage437LineThatCodePage437Lacks) {
  int peer = SocketLine(",raw");
  WritePeer(peer, "5\xE2\x82");
  EXPECT_EQ(LineTake(line_), '5');
  EXPECT_EQ(LineTake(line_), -1);
  WritePeer(peer, "\xAC" "\xF0\x9F" "\x98\x80" "\xB3" "ok");
  std::string got;
  for (int b; (b = LineTake(line_)) >= 0;) got += char(b);
  EXPECT_EQ(got, "??\xB3ok");
}

TEST_F(LineTest, OutputIsBufferedUntilFlushedOrPolled) {
  int peer = SocketLine(",raw");
  for (char c : std::string("hello")) LineWrite(line_, uint8_t(c));
  EXPECT_EQ(LinePendingOutput(line_), 5u);
  char buf[16];
  EXPECT_EQ(recv(peer, buf, sizeof buf, MSG_DONTWAIT), -1) << "nothing sent yet";
  EXPECT_EQ(LinePeek(line_), -1);  // polling for input sends what waits
  EXPECT_EQ(ReadPeer(peer), "hello");
  LineWrite(line_, std::string(kOutputFlushAt, 'x'));
  EXPECT_EQ(LinePendingOutput(line_), 0u) << "a full buffer goes out by itself";
  LineWrite(line_, "gone");
  LinePurgeOutput(line_);
  LineFlush(line_);
  EXPECT_EQ(ReadPeer(peer), std::string(kOutputFlushAt, 'x'));
}

// Block writes (the FOSSIL driver's) gather as single bytes do: a send per
// block would cost a display file a system call for each of its lines.
TEST_F(LineTest, BlockWritesGatherUntilTheBufferIsFull) {
  int peer = SocketLine(",raw");
  EXPECT_EQ(LineWriteUpTo(line_, "first "), 6u);
  EXPECT_EQ(LineWriteUpTo(line_, "second"), 6u);
  EXPECT_EQ(LinePendingOutput(line_), 12u);
  char buf[16];
  EXPECT_EQ(recv(peer, buf, sizeof buf, MSG_DONTWAIT), -1) << "nothing sent yet";
  EXPECT_EQ(LineWriteUpTo(line_, std::string(kOutputFlushAt, 'x')), kOutputFlushAt);
  EXPECT_EQ(LinePendingOutput(line_), 0u) << "a full buffer goes out by itself";
  EXPECT_EQ(ReadPeer(peer), "first second" + std::string(kOutputFlushAt, 'x'));
}

TEST_F(LineTest, CarrierIsLostWhenThePeerClosesAndWritingDoesNotKill) {
  int peer = SocketLine(",raw");
  EXPECT_TRUE(LineModem(line_).carrier);
  close(peer);
  peers_.clear();
  signal(SIGPIPE, SIG_DFL);  // a signal would end the test program
  LineWrite(line_, "anyone?");
  LineFlush(line_);
  EXPECT_FALSE(LineModem(line_).carrier);
  LineWrite(line_, std::string(10000, 'x'));
  LineFlush(line_);
  EXPECT_FALSE(LineWaitInput(line_));
  signal(SIGPIPE, SIG_IGN);
}

TEST_F(LineTest, DroppingDtrOnASocketEndsTheConnection) {
  int peer = SocketLine(",raw");
  LineSetDtr(line_, false);
  EXPECT_FALSE(LineModem(line_).carrier);
  char c;
  EXPECT_EQ(read(peer, &c, 1), 0) << "the caller sees the end";
  LineSetDtr(line_, true);
  EXPECT_FALSE(LineModem(line_).carrier) << "a line connects once";
}

TEST_F(LineTest, ACallerWhoStopsReadingDoesNotHoldUpTheEnd) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  peers_.push_back(sv[1]);
  std::string value = "fd:" + std::to_string(sv[0]) + ",raw,nodetect";
  setenv("MOLVAN_COM1", value.c_str(), 1);
  Line* line = WiredLine(1);
  unsetenv("MOLVAN_COM1");
  ASSERT_TRUE(LineConnect(line));
  // The caller's side is full and nobody reads it.
  std::string block(65536, 'f');
  while (send(sv[0], block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  LineWrite(line, "last words");
  EXPECT_EQ(LinePendingOutput(line), 10u);
  auto start = std::chrono::steady_clock::now();
  LinesCloseAll();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(LineModem(line).carrier);
}

// A flood of negotiation from a caller who reads nothing grew the queue
// of replies without bound; now the replies are capped and such a caller
// has lost the carrier.
TEST_F(LineTest, ANegotiationFloodIsALostCarrierNotALeak) {
  int peer = SocketLine();
  fcntl(peer, F_SETFL, O_NONBLOCK);
  std::string flood;
  for (int i = 0; i < 4096; ++i) flood += kIac + kDo + "\x63";  // IAC DO 99
  size_t most = 0, sent = 0;
  for (int round = 0; round < 2000 && LineModem(line_).carrier; ++round) {
    const ssize_t n = write(peer, flood.data(), flood.size());
    if (n > 0) sent += size_t(n);
    LinePoll(line_);
    most = std::max(most, LinePendingOutput(line_));
  }
  EXPECT_GT(sent, 200u * 1024) << "the flood reached the line";
  EXPECT_FALSE(LineModem(line_).carrier);
  EXPECT_LE(most, 64u * 1024 + 4096);
}

TEST_F(LineTest, ConnectDialsOut) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string value = "connect:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + ",raw,nodetect";
  setenv("MOLVAN_COM3", value.c_str(), 1);
  Line* line = WiredLine(3);
  unsetenv("MOLVAN_COM3");
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(LineModem(line).carrier) << "no carrier before the port opens";
  ASSERT_TRUE(LineConnect(line));
  int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  peers_.push_back(peer);
  close(server);
  EXPECT_TRUE(LineModem(line).carrier);
  LineWrite(line, "ATDT");
  LineFlush(line);
  EXPECT_EQ(ReadPeer(peer), "ATDT");
}

TEST_F(LineTest, ConnectToNobodyLeavesTheLineDown) {
  setenv("MOLVAN_COM3", "connect:127.0.0.1:1,raw", 1);
  Line* line = WiredLine(3);
  unsetenv("MOLVAN_COM3");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(LineConnectError(line), "");
  EXPECT_FALSE(LineConnect(line));
  EXPECT_FALSE(LineModem(line).carrier);
  // The reason is kept for the program to report, after what named the wiring.
  EXPECT_EQ(LineConnectError(line).rfind("MOLVAN_COM3: ", 0), 0u) << LineConnectError(line);
  EXPECT_NE(LineConnectError(line).find("refused"), std::string::npos) << LineConnectError(line);
  LineWrite(line, "x");
  LineFlush(line);
}

TEST_F(LineTest, ListenWaitsForOneCallerAndRingsForTheNext) {
  // A free port: bound, looked up, released.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  close(probe);
  std::string value = "listen:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + ",nodetect";
  setenv("MOLVAN_COM4", value.c_str(), 1);
  Line* line = WiredLine(4);
  unsetenv("MOLVAN_COM4");
  ASSERT_NE(line, nullptr);

  auto dial = [&addr] {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    for (int i = 0; i < 200 && connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0; ++i) {
      close(s);
      s = socket(AF_INET, SOCK_STREAM, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return s;
  };
  int caller = -1;
  std::thread t([&] { caller = dial(); });
  ASSERT_TRUE(LineConnect(line));
  t.join();
  peers_.push_back(caller);
  EXPECT_EQ(ReadPeer(caller), Negotiation());
  EXPECT_FALSE(LineModem(line).ring);
  int second = dial();
  peers_.push_back(second);
  bool rang = false;
  for (int i = 0; i < 100 && !rang; ++i) {
    rang = LineModem(line).ring;
    if (!rang) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(rang) << "a second caller waits to be answered";
  EXPECT_TRUE(LineModem(line).carrier);
}

TEST_F(LineTest, StdioCarrierEndsWithInputAndWritesToAGoneReader) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  Wiring w;
  w.kind = "stdio";
  w.detect = false;
  Line* line = NewLine(5, w, MakeStdioTransport(in[0], out[1]));
  RegisterLine(5, line);
  ASSERT_TRUE(LineConnect(line));
  WritePeer(in[1], "key");
  EXPECT_EQ(LineTake(line), 'k');
  LineWrite(line, "\xFF\xC4");
  LineFlush(line);
  EXPECT_EQ(ReadPeer(out[0]), "\xFF\xC4") << "raw bytes";
  close(in[1]);
  EXPECT_EQ(LineTake(line), 'e');
  EXPECT_EQ(LineTake(line), 'y');
  EXPECT_FALSE(LineModem(line).carrier) << "input at its end";
  LinesReset();

  int in2[2];
  ASSERT_EQ(pipe(in2), 0);
  line = NewLine(5, w, MakeStdioTransport(in2[0], out[1]));
  RegisterLine(5, line);
  ASSERT_TRUE(LineConnect(line));
  close(out[0]);
  signal(SIGPIPE, SIG_DFL);
  LineWrite(line, "bye");
  LineFlush(line);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(LineModem(line).carrier) << "the reader went away";
  LinesReset();
  for (int fd : {in[0], out[1], in2[0], in2[1]}) close(fd);
}

TEST_F(LineTest, TtyTakesTheFormatAndHasCarrierWhileOpen) {
  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::string value = std::string("tty:") + name + ",nodetect";
  setenv("MOLVAN_COM7", value.c_str(), 1);
  Line* line = WiredLine(7);
  unsetenv("MOLVAN_COM7");
  ASSERT_NE(line, nullptr);
  LineFormat f;
  f.speed = 9600;
  f.dataBits = 7;
  f.parity = 'E';
  f.stopBits = 2;
  LineSetFormat(line, f);
  ASSERT_TRUE(LineConnect(line));
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  // (A pseudo-terminal always keeps eight data bits without parity, so only
  // the speed and the stop bits show here.)
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  f.speed = 38400;
  f.dataBits = 8;
  f.parity = 'N';
  f.stopBits = 1;
  LineSetFormat(line, f);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
  EXPECT_FALSE(t.c_cflag & CSTOPB);

  EXPECT_TRUE(LineModem(line).carrier) << "a pseudo-terminal has no modem lines";
  LineWrite(line, "\r\n\xFF");
  LineFlush(line);
  EXPECT_EQ(ReadPeer(master), "\r\n\xFF") << "raw mode: nothing translated";
  WritePeer(master, "\x03");
  EXPECT_EQ(LineTake(line), 3);
  LineSetDtr(line, false);
  EXPECT_FALSE(LineModem(line).carrier) << "no DTR wire: dropping DTR closes the device";
  close(master);
  close(slave);
}

// With threads (no stepping): the reader thread reads, calls the listener,
// and sends late output by itself.
class ThreadedLineTest : public LineTest {
 protected:
  void SetUp() override {
    LinesReset();
    SetLineStepping(false);
  }
};

TEST_F(ThreadedLineTest, ReaderThreadDeliversInputAndLateOutput) {
  int peer = SocketLine(",raw");
  static std::atomic<int> calls;
  calls = 0;
  LineSetListener(line_, [](void*) { ++calls; }, nullptr);
  WritePeer(peer, "abc");
  for (int i = 0; i < 200 && LineAvailable(line_) < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(LineAvailable(line_), 3u);
  EXPECT_GE(calls.load(), 1);
  EXPECT_TRUE(LineWaitInput(line_));
  EXPECT_EQ(LineTake(line_), 'a');
  LineWrite(line_, "late");
  EXPECT_EQ(ReadPeer(peer), "late") << "sent without a flush";
  close(peer);
  peers_.clear();
  for (int i = 0; i < 200 && LineModem(line_).carrier; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(LineModem(line_).carrier);
  // Typed ahead before the hang-up: nobody is there to answer it.
  EXPECT_EQ(LineAvailable(line_), 0u);
  EXPECT_FALSE(LineWaitInput(line_));
}

// A caller who sent a great deal and then hung up was noticed only once
// the program had worked through all of it; now at once, and what was
// typed ahead goes with the connection.
TEST_F(ThreadedLineTest, AHangUpBehindTypedAheadInputIsNoticedAtOnce) {
  using Clock = std::chrono::steady_clock;
  int peer = SocketLine(",raw");
  // The time of the hang-up: how long the 8 MiB take to send depends on
  // the machine's load, how soon the hang-up is noticed after it does not.
  std::atomic<Clock::rep> hungUpAt{0};
  std::thread caller([peer, &hungUpAt] {
    const std::string block(65536, 'k');
    for (int i = 0; i < 128; ++i) {  // 8 MiB
      if (send(peer, block.data(), block.size(), MSG_NOSIGNAL) < 0) break;
    }
    hungUpAt = Clock::now().time_since_epoch().count();
    shutdown(peer, SHUT_RDWR);
  });
  // Nothing is taken from the line meanwhile.
  const auto start = Clock::now();
  while (LineModem(line_).carrier && Clock::now() - start < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto noticed = Clock::now();
  caller.join();
  EXPECT_FALSE(LineModem(line_).carrier);
  EXPECT_LT(noticed - Clock::time_point(Clock::duration(hungUpAt.load())), std::chrono::seconds(3));
  EXPECT_EQ(LineAvailable(line_), 0u);
}

// A caller who stops reading: writes never wait below the output limit, a
// writer beyond it waits for room, and a caller who takes no byte for the
// stall limit has lost the carrier, so that the program goes on to its end.
TEST_F(ThreadedLineTest, ACallerWhoTakesNothingLosesTheCarrierAfterTheStallLimit) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  peers_.push_back(sv[1]);
  int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setenv("MOLVAN_COM1", ("fd:" + std::to_string(sv[0]) + ",raw,nodetect").c_str(), 1);
  line_ = WiredLine(1);
  unsetenv("MOLVAN_COM1");
  ASSERT_TRUE(LineConnect(line_));
  SetLineStallLimit(500);
  const auto start = std::chrono::steady_clock::now();
  // Far more than the host buffers and the line holds.
  for (int i = 0; i < 64 && LineModem(line_).carrier; ++i) LineWrite(line_, std::string(16384, 'x'));
  EXPECT_LE(LinePendingOutput(line_), 128u * 1024 + 16384);
  while (LineModem(line_).carrier && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  SetLineStallLimit(0);
  EXPECT_FALSE(LineModem(line_).carrier);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(LinePendingOutput(line_), 0u);
  EXPECT_FALSE(LineOutputFull(line_));
}

TEST_F(ThreadedLineTest, OutputBelowTheLimitNeverWaitsForTheCaller) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  peers_.push_back(sv[1]);
  setenv("MOLVAN_COM1", ("fd:" + std::to_string(sv[0]) + ",raw,nodetect").c_str(), 1);
  line_ = WiredLine(1);
  unsetenv("MOLVAN_COM1");
  ASSERT_TRUE(LineConnect(line_));
  // The caller's side is full and nobody reads it.
  const std::string block(65536, 'f');
  while (send(sv[0], block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  const auto start = std::chrono::steady_clock::now();
  LineWrite(line_, std::string(40000, 'y'));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(LinePendingOutput(line_), 40000u);
  EXPECT_FALSE(LineOutputFull(line_));
  LineWrite(line_, std::string(30000, 'y'));
  EXPECT_TRUE(LineStatus(line_).outputFull || !LineModem(line_).carrier);
}

TEST_F(ThreadedLineTest, AByteThatBeginsASequenceAloneArrivesAfterItsWait) {
  int peer = SocketLine(",raw");
  const auto sent = std::chrono::steady_clock::now();
  WritePeer(peer, "\xC3");
  EXPECT_TRUE(LineWaitInput(line_));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(kTypedHoldMs));
  EXPECT_EQ(LineTake(line_), 0xC3);
}

TEST_F(ThreadedLineTest, WaitInputReturnsWhenTheCallerTypes) {
  int peer = SocketLine(",raw");
  std::thread caller([peer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    WritePeer(peer, "k");
  });
  EXPECT_TRUE(LineWaitInput(line_));
  EXPECT_EQ(LineTake(line_), 'k');
  caller.join();
}

// While the program's thread waits idle it watches the caller's connection
// itself and takes what arrives (one thread woken for a key, not the
// reader and then it): every byte is in the line when the wait ends, in
// order, however the bursts fall between waits, the program's work and
// the reader.
TEST_F(ThreadedLineTest, IdleWaitsTakeTheCallersBytesThemselvesInOrder) {
  using Clock = std::chrono::steady_clock;
  int peer = SocketLine(",raw");
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent += char((i * 7) % 256);
  std::thread caller([peer, &sent] {
    for (size_t at = 0; at < sent.size();) {
      const size_t n = std::min(sent.size() - at, size_t(1 + (at * 13) % 29));
      ASSERT_EQ(write(peer, sent.data() + at, n), ssize_t(n));
      at += n;
      std::this_thread::sleep_for(std::chrono::microseconds((at * 37) % 1500));
    }
  });
  const auto start = Clock::now();
  std::string got;
  int busy = 0;
  while (got.size() < sent.size() && Clock::now() - start < std::chrono::seconds(30)) {
    IdleWait(10000);
    // Now and then the program works a while, as between two keys: the
    // reader reads meanwhile.
    if (++busy % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (int b; (b = LineTake(line_)) >= 0;) got += char(b);
  }
  caller.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "bytes lost or out of order";
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "every wait ended when bytes came";
}

// A byte ends the wait and is there when it ends; afterwards, with nobody
// waiting, the reader takes input again; a hang-up ends a wait too.
TEST_F(ThreadedLineTest, AnIdleWaitEndsWithTheByteOrHangUpThatCame) {
  using Clock = std::chrono::steady_clock;
  int peer = SocketLine(",raw");
  auto later = [peer](const char* what) {
    return std::thread([peer, what] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (what) WritePeer(peer, what);
      else shutdown(peer, SHUT_RDWR);
    });
  };
  IdleWait(0);  // a wake left from before is used up
  std::thread caller = later("k");
  auto start = Clock::now();
  IdleWait(10000);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  caller.join();
  EXPECT_EQ(LineStatus(line_).available, 1u) << "taken by the waiting thread, no later";
  EXPECT_EQ(LineTake(line_), 'k');

  IdleWait(1);
  WritePeer(peer, "m");
  for (int i = 0; i < 200 && LineAvailable(line_) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(LineTake(line_), 'm') << "the reader watches again once the wait is over";

  caller = later(nullptr);
  start = Clock::now();
  // The reader's wake for "m" may end a wait early; the hang-up ends the
  // one that watches when it comes.
  while (LineModem(line_).carrier && Clock::now() - start < std::chrono::seconds(5)) IdleWait(10000);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  caller.join();
  EXPECT_FALSE(LineModem(line_).carrier);
}

// Telnet's answers to what came during an idle wait go to the caller
// without a poll of the port after it (the wait may be a local key's).
TEST_F(ThreadedLineTest, AnswersToWhatCameDuringAnIdleWaitGoAtOnce) {
  int peer = SocketLine();
  EXPECT_EQ(ReadPeer(peer), Negotiation());
  IdleWait(0);  // a wake left from before is used up
  std::thread caller([peer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    WritePeer(peer, kIac + kDo + "\x63");  // an option the line does not take part in
  });
  IdleWait(10000);
  caller.join();
  // The answer, then what the line asks a caller who speaks telnet.
  EXPECT_EQ(ReadPeer(peer).substr(0, 3), kIac + kWont + "\x63");
}

// The answer to a key that an idle wait brought goes at once; what follows
// it, in order.
TEST_F(ThreadedLineTest, TheFirstWriteAfterAnIdleWaitBroughtInputGoesAtOnce) {
  int peer = SocketLine(",raw");
  IdleWait(0);  // a wake left from before is used up
  std::thread caller([peer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    WritePeer(peer, "k");
  });
  IdleWait(10000);
  caller.join();
  EXPECT_EQ(LineTake(line_), 'k');
  LineWrite(line_, "echo");
  EXPECT_EQ(LinePendingOutput(line_), 0u) << "sent without a poll";
  LineWrite(line_, "more");
  LineWrite(line_, "rest");
  EXPECT_EQ(ReadPeer(peer), "echomorerest");
}

// A line with a listener (the UART's) is left to its reader, which calls
// the listener and ends the wait.
TEST_F(ThreadedLineTest, AListenedLineWakesTheWaitThroughItsReader) {
  int peer = SocketLine(",raw");
  static std::atomic<int> calls;
  calls = 0;
  LineSetListener(line_, [](void*) { ++calls; }, nullptr);
  std::thread caller([peer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    WritePeer(peer, "u");
  });
  const auto start = std::chrono::steady_clock::now();
  IdleWait(10000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  caller.join();
  for (int i = 0; i < 200 && calls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(calls.load(), 1);
  EXPECT_EQ(LineTake(line_), 'u');
}

// A port that gathers what it sends into runs (the UART, which writes a
// key's echo byte by byte) has its run taken when the program's thread
// waits idle, its echo then said: it goes to the caller in that wait, not
// when the run's few milliseconds are up. Without a wait the reader takes
// the run when it is due; the bytes keep their order either way.
TEST_F(ThreadedLineTest, AGatheredRunGoesWhenTheProgramWaitsIdle) {
  int peer = SocketLine(",raw");
  struct Port {
    Line* line;
    std::mutex mu;
    std::string run;
    std::thread::id handedBy;
  };
  static Port port;
  port.line = line_;
  port.run.clear();
  auto handedBy = [] {
    std::lock_guard<std::mutex> g(port.mu);
    return port.handedBy;
  };
  auto gather = [](void* context, bool wait) {
    Port& p = *static_cast<Port*>(context);
    std::unique_lock<std::mutex> lk(p.mu, std::defer_lock);
    if (wait) lk.lock();
    else if (!lk.try_lock()) return true;
    if (p.run.empty()) return false;
    LineWriteRunFull(p.line, p.run);
    p.run.clear();
    p.handedBy = std::this_thread::get_id();
    return true;
  };
  ASSERT_TRUE(LineSetGatherer(line_, gather, &port));
  IdleWait(0);  // a wake left from before is used up

  // A run begun as LineNoteGathered begins it, but with no timer set, so
  // that only the wait can take it.
  {
    std::lock_guard<std::mutex> g(port.mu);
    port.run = "\b \b";
  }
  {
    std::lock_guard<std::mutex> g(line_->mu);
    line_->gatheredSince = std::chrono::steady_clock::now();
  }
  IdleWait(0);
  EXPECT_EQ(handedBy(), std::this_thread::get_id()) << "taken by the waiting thread";
  EXPECT_EQ(LinePendingOutput(line_), 0u) << "and sent in the wait";
  EXPECT_EQ(ReadPeer(peer), "\b \b");

  // Without an idle wait the run goes when it is due, after what came
  // before it.
  LineWrite(line_, "first ");
  {
    std::lock_guard<std::mutex> g(port.mu);
    port.run = "late";
  }
  LineNoteGathered(line_);
  EXPECT_EQ(ReadPeer(peer), "first late");
  EXPECT_NE(handedBy(), std::this_thread::get_id()) << "taken by the reader";
  LineSetGatherer(line_, nullptr, nullptr);
}

// Output goes on its own a few milliseconds after it began to wait, also
// after the buffer was sent whole and filled again (the timer set anew),
// all of it in order.
TEST_F(ThreadedLineTest, LateOutputGoesAlsoAfterTheBufferWasSentAndFilledAgain) {
  int peer = SocketLine(",raw");
  for (int round = 0; round < 3; ++round) {
    const std::string full(kOutputFlushAt, char('a' + round));
    const std::string tail = "tail" + std::to_string(round);
    LineWrite(line_, full);  // sent as it is written
    LineWrite(line_, tail);
    std::string got;
    while (got.size() < full.size() + tail.size()) {
      std::string more = ReadPeer(peer);
      if (more.empty()) break;
      got += more;
    }
    EXPECT_EQ(got, full + tail) << "round " << round;
  }
}

// A line whose input cannot be in the reader's wait set (a device without
// readiness of its own, as /dev/zero) has the reader poll it instead: its
// bytes arrive, and late output goes on its own.
TEST_F(ThreadedLineTest, AnInputWithoutReadinessIsPolledByTheReader) {
  const int zero = open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  Wiring w;
  w.kind = "stdio";
  w.detect = false;
  Line* line = NewLine(5, w, MakeStdioTransport(zero, out[1]));
  RegisterLine(5, line);
  ASSERT_TRUE(LineConnect(line));
  ASSERT_LT(line->epollFd, 0) << "the reader polls";
  for (int i = 0; i < 200 && LineAvailable(line) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(LineTake(line), 0);
  LineWrite(line, "late");
  EXPECT_EQ(ReadPeer(out[0]), "late");
  LineSetDtr(line, false);  // ends it now: closing would take the endless input for a while
  LinesReset();
  for (int fd : {zero, out[0], out[1]}) close(fd);
}

}  // namespace
}  // namespace pc
