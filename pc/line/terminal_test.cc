// The caller's terminal through telnet: NAWS, TTYPE and CHARSET exchanges
// on a socket line, one packet at a time or split into single bytes.
#include "pc/line/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pc/line/internal.h"
#include "pc/line/line.h"

namespace pc {
namespace {

const std::string IAC = "\xFF", SB = "\xFA", SE = "\xF0";
const std::string WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE";
const std::string kEcho = "\x01", kTtype = "\x18", kNaws = "\x1F", kCharset = "\x2A";

std::string Cmd(const std::string& verb, const std::string& opt) { return IAC + verb + opt; }
std::string Sub(const std::string& opt, const std::string& data) { return IAC + SB + opt + data + IAC + SE; }
std::string Naws(int cols, int rows) {
  std::string d;
  for (int v : {cols >> 8, cols & 0xFF, rows >> 8, rows & 0xFF}) {
    d += char(v);
    if (v == 0xFF) d += char(v);  // doubled inside a subnegotiation
  }
  return Sub(kNaws, d);
}
std::string TtypeIs(const std::string& name) { return Sub(kTtype, std::string(1, '\0') + name); }
const std::string kTtypeSend = Sub(kTtype, "\x01");
const std::string kRequest = Sub(kCharset, "\x01;UTF-8;IBM437");
const std::string kAsks = Cmd(DO, kNaws) + Cmd(DO, kTtype) + Cmd(WILL, kCharset);

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LinesReset();
    SetLineStepping(true);
  }
  void TearDown() override {
    LinesReset();
    SetLineStepping(false);
    if (peer_ >= 0) close(peer_);
  }
  // A telnet line on a socket pair, as fd:N wires it; the opening
  // negotiation is read and dropped. While the line connects, the
  // terminal (when given) plays the caller on its own thread: it is handed
  // what the caller received so far and returns what to send back.
  using Terminal = std::function<std::string(const std::string& received)>;
  void Open(const std::string& options = "", Terminal terminal = nullptr) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const std::string value = "fd:" + std::to_string(sv[0]) + options;
    setenv("MOLVAN_COM1", value.c_str(), 1);
    line_ = WiredLine(1);
    unsetenv("MOLVAN_COM1");
    ASSERT_NE(line_, nullptr);
    peer_ = sv[1];
    fcntl(peer_, F_SETFL, O_NONBLOCK);
    std::atomic<bool> connected{false};
    std::thread caller;
    if (terminal) {
      caller = std::thread([&] {
        while (!connected) {
          pollfd p{peer_, POLLIN, 0};
          if (poll(&p, 1, 10) <= 0) continue;
          char buf[4096];
          const ssize_t n = read(peer_, buf, sizeof buf);
          if (n <= 0) continue;
          received_.append(buf, size_t(n));
          const std::string answer = terminal(received_);
          if (!answer.empty()) {
            EXPECT_EQ(write(peer_, answer.data(), answer.size()), ssize_t(answer.size()));
          }
        }
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = LineConnect(line_);
    connectTook_ = std::chrono::steady_clock::now() - start;
    connected = true;
    if (caller.joinable()) caller.join();
    ASSERT_TRUE(ok);
    received_ += Replies();
  }
  // The caller sends; the line reads it at once.
  void Send(const std::string& bytes, bool byteByByte = false) {
    if (!byteByByte) {
      ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
      LinePoll(line_);
      return;
    }
    for (char c : bytes) {
      ASSERT_EQ(write(peer_, &c, 1), 1);
      LinePoll(line_);
    }
  }
  // What the line sent the caller since the last look.
  std::string Replies() {
    LineFlush(line_);
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(peer_, buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
    return s;
  }
  std::string Data() {
    std::string s;
    for (int b; (b = LineTake(line_)) >= 0;) s += char(b);
    return s;
  }
  Line* line_ = nullptr;
  int peer_ = -1;
  std::string received_;  // what the caller got while the line connected
  std::chrono::steady_clock::duration connectTook_{};
};

// One exchange: the caller's packets, each with the line's whole answer to
// it, and what the line knows of the terminal at the end.
struct Step {
  std::string sent;
  std::string replies;
};
struct Exchange {
  const char* name;
  std::vector<Step> steps;
  bool utf8;
  EncodingChoice choice;
  std::vector<std::string> types = {};
  int columns = 0, rows = 0;
  unsigned reports = 0;
};
void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }

const std::vector<Exchange> kExchanges = {
    {"AgreesToUtf8",
     {{Cmd(DO, kEcho), kAsks}, {Cmd(DO, kCharset), kRequest}, {Sub(kCharset, "\x02" "UTF-8"), ""}},
     true, EncodingChoice::Charset},
    {"AcceptsCodePage437",
     {{Cmd(DO, kEcho), kAsks}, {Cmd(DO, kCharset), kRequest}, {Sub(kCharset, "\x02" "IBM437"), ""}},
     false, EncodingChoice::Charset},
    {"RefusesCharset", {{Cmd(DO, kEcho), kAsks}, {Cmd(DONT, kCharset), ""}}, false, EncodingChoice::Default},
    {"RejectsTheRequest",
     {{Cmd(DO, kEcho), kAsks}, {Cmd(DO, kCharset), kRequest}, {Sub(kCharset, "\x03"), ""}},
     false, EncodingChoice::Default},
    {"NeverAnswers", {{Cmd(DO, kEcho), kAsks}}, false, EncodingChoice::Default},
    {"OffersUtf8Itself",
     {{Cmd(WILL, kCharset), Cmd(DO, kCharset) + kAsks},
      {Sub(kCharset, "\x01 ISO-8859-1 utf-8"), Sub(kCharset, "\x02utf-8")}},
     true, EncodingChoice::Charset},
    {"OffersOnlyLatin1",
     {{Cmd(WILL, kCharset), Cmd(DO, kCharset) + kAsks}, {Sub(kCharset, "\x01;ISO-8859-1"), Sub(kCharset, "\x03")}},
     false, EncodingChoice::Default},
    {"OffersWithATranslationTableVersion",
     {{Cmd(WILL, kCharset), Cmd(DO, kCharset) + kAsks},
      {Sub(kCharset, "\x01[TTABLE]\x01;UTF-8"), Sub(kCharset, "\x02UTF-8")}},
     true, EncodingChoice::Charset},
    {"NawsThenAResize",
     {{Cmd(WILL, kNaws) + Naws(80, 24), Cmd(DO, kNaws) + Cmd(DO, kTtype) + Cmd(WILL, kCharset)},
      {Naws(255, 50), ""}},
     false, EncodingChoice::Default, {}, 255, 50, 2},
    {"TerminalTypesUntilTheLastRepeats",
     {{Cmd(WILL, kTtype), Cmd(DO, kTtype) + Cmd(DO, kNaws) + Cmd(WILL, kCharset) + kTtypeSend},
      {TtypeIs("xterm-256color"), kTtypeSend},
      {TtypeIs("XTERM"), kTtypeSend},
      {TtypeIs("MTTS\x1B 137"), kTtypeSend},  // a control character is not kept
      {TtypeIs("MTTS 137"), ""}},
     false, EncodingChoice::Default, {"XTERM-256COLOR", "XTERM", "MTTS 137"}},
    {"EverythingInOnePacket",
     {{Cmd(WILL, kNaws) + Naws(100, 40) + Cmd(WILL, kTtype) + Cmd(DO, kCharset) + Cmd(DO, kEcho),
       Cmd(DO, kNaws) + Cmd(DO, kTtype) + Cmd(WILL, kCharset) + kTtypeSend + kRequest},
      {TtypeIs("ANSI") + Sub(kCharset, "\x02UTF-8") + TtypeIs("ANSI"), kTtypeSend}},
     true, EncodingChoice::Charset, {"ANSI"}, 100, 40, 1},
};

class TelnetExchangeTest : public TerminalTest,
                           public ::testing::WithParamInterface<std::tuple<Exchange, bool>> {};

TEST_P(TelnetExchangeTest, Learns) {
  const auto& [e, split] = GetParam();
  Open();
  for (const Step& step : e.steps) {
    Send(step.sent + "k", split);
    EXPECT_EQ(Replies(), step.replies) << "after " << testing::PrintToString(step.sent);
    EXPECT_EQ(Data(), "k") << "the protocol is not data";
  }
  const CallerTerminal t = LineTerminal(line_);
  EXPECT_EQ(t.utf8, e.utf8);
  EXPECT_EQ(t.choice, e.choice);
  EXPECT_EQ(t.types, e.types);
  EXPECT_EQ(t.columns, e.columns);
  EXPECT_EQ(t.rows, e.rows);
  EXPECT_EQ(t.windowReports, e.reports);
  // The encoding holds both ways.
  LineWrite(line_, "\xC4");
  EXPECT_EQ(Replies(), e.utf8 ? "\xE2\x94\x80" : "\xC4");
  // Code page 437 takes UTF-8 typed at it too where it has the character,
  // and a code page 437 terminal's bytes as they are.
  Send("\xE2\x94\x80" "\xB3z");
  EXPECT_EQ(Data(), e.utf8 ? "\xC4?z" : "\xC4\xB3z");
}

INSTANTIATE_TEST_SUITE_P(Exchanges, TelnetExchangeTest,
                         ::testing::Combine(::testing::ValuesIn(kExchanges), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Split" : "");
                         });

TEST_F(TerminalTest, ACallerThatNegotiatesNothingIsAskedNothing) {
  Open();
  Send("hello");
  LineWrite(line_, "\xC4 there");
  EXPECT_EQ(Replies(), "\xC4 there");
  EXPECT_EQ(Data(), "hello");
  EXPECT_EQ(DescribeTerminal(LineTerminal(line_)), "CP437");
}

TEST_F(TerminalTest, AFixedEncodingRefusesCharset) {
  for (const char* options : {",utf8", ",cp437"}) {
    SCOPED_TRACE(options);
    LinesReset();
    Open(options);
    Send(Cmd(DO, kCharset));
    EXPECT_EQ(Replies(), Cmd(WONT, kCharset) + Cmd(DO, kNaws) + Cmd(DO, kTtype));
    Send(Sub(kCharset, "\x01;UTF-8;IBM437"));
    EXPECT_EQ(Replies(), "") << "a request is not answered";
    const CallerTerminal t = LineTerminal(line_);
    EXPECT_EQ(t.utf8, std::string(options) == ",utf8");
    EXPECT_EQ(t.choice, EncodingChoice::Wiring);
    close(peer_);
    peer_ = -1;
  }
}

// A subnegotiation whose end never comes holds no more than the protocol
// library's limit, and what follows it is data again.
TEST_F(TerminalTest, ASubnegotiationThatNeverEndsIsBounded) {
  Open();
  Send(IAC + SB + kNaws + std::string(2, '\0'));
  std::string flood(64 * 1024, 'x');
  Send(flood);
  const std::string data = Data();
  EXPECT_FALSE(data.empty());
  EXPECT_LT(data.size(), flood.size());
  EXPECT_EQ(LineTerminal(line_).windowReports, 0u);
  Send(Naws(90, 30));
  EXPECT_EQ(LineTerminal(line_).rows, 30) << "the line still understands telnet";
}

// detect: the cursor's move over the test character, as the terminal
// reports it (ESC [ row ; column R).
const std::string kProbe = "\r\xC3\xA9\x1B[6n";
const std::string kWipe = "\r        \r";

struct Detection {
  const char* name;
  const char* report;  // the terminal's answer to the probe; "" for none
  bool utf8;
  EncodingChoice choice;
};
void PrintTo(const Detection& d, std::ostream* os) { *os << d.name; }

class DetectTest : public TerminalTest, public ::testing::WithParamInterface<Detection> {};

TEST_P(DetectTest, Chooses) {
  const Detection& d = GetParam();
  Open(",raw,detect", [report = std::string(d.report)](const std::string& got) mutable {
    if (got.find("\x1B[6n") == std::string::npos) return std::string();
    return std::exchange(report, std::string());
  });
  EXPECT_EQ(received_, kProbe + kWipe) << "nothing of the test is left on the screen";
  const CallerTerminal t = LineTerminal(line_);
  EXPECT_EQ(t.utf8, d.utf8);
  EXPECT_EQ(t.choice, d.choice);
  EXPECT_EQ(Data(), "") << "the report is not typed input";
  if (std::string(d.report).empty()) {
    EXPECT_GE(connectTook_, std::chrono::milliseconds(900)) << "waits about a second";
    EXPECT_LT(connectTook_, std::chrono::milliseconds(3000));
  } else {
    EXPECT_LT(connectTook_, std::chrono::milliseconds(900)) << "an answer ends the wait";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, DetectTest,
    ::testing::Values(Detection{"Utf8Terminal", "\x1B[24;2R", true, EncodingChoice::Detected},
                      Detection{"CodePage437Terminal", "\x1B[24;3R", false, EncodingChoice::Detected},
                      Detection{"NoAnswer", "", false, EncodingChoice::Default}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalTest, KeysTypedDuringTheDetectionAreKept) {
  Open(",raw,detect", [report = std::string("a\x1B[3;2Rb")](const std::string& got) mutable {
    if (got.find("\x1B[6n") == std::string::npos) return std::string();
    return std::exchange(report, std::string());
  });
  EXPECT_TRUE(LineTerminal(line_).utf8);
  EXPECT_EQ(Data(), "ab");
}

TEST_F(TerminalTest, ALateReportIsNotTypedInput) {
  Open(",raw,detect", [](const std::string&) { return std::string(); });
  Send("x\x1B[1;");
  Send("2Ry");
  EXPECT_EQ(Data(), "xy");
  EXPECT_FALSE(LineTerminal(line_).utf8) << "decided already";
  Send("\x1B[1;2R");
  EXPECT_EQ(Data(), "\x1B[1;2R") << "only one report is taken";
}

TEST_F(TerminalTest, AFixedEncodingSkipsTheDetection) {
  Open(",raw,detect,cp437", [](const std::string&) { return std::string("\x1B[1;2R"); });
  EXPECT_EQ(received_, "");
  EXPECT_LT(connectTook_, std::chrono::milliseconds(500));
  EXPECT_FALSE(LineTerminal(line_).utf8);
}

// A telnet client that agrees to UTF-8 during the detection: its choice
// holds over the cursor's move.
TEST_F(TerminalTest, CharsetDuringTheDetectionWins) {
  Open(",detect", [greeted = false, agreed = false, accepted = false](const std::string& got) mutable {
    std::string answer;
    if (!greeted && got.find("\x1B[6n") != std::string::npos) {
      greeted = true;
      answer += Cmd(DO, kEcho) + "\x1B[1;3R";
    }
    if (!agreed && got.find(Cmd(WILL, kCharset)) != std::string::npos) {
      agreed = true;
      answer += Cmd(DO, kCharset);
    }
    if (agreed && !accepted && got.find(kRequest) != std::string::npos) {
      accepted = true;
      answer += Sub(kCharset, "\x02UTF-8");
    }
    return answer;
  });
  const CallerTerminal t = LineTerminal(line_);
  EXPECT_TRUE(t.utf8);
  EXPECT_EQ(t.choice, EncodingChoice::Charset);
  EXPECT_LT(connectTook_, std::chrono::milliseconds(900));
}

// A client that refuses CHARSET (as clients without the option do) holds
// the detection no longer than its cursor report.
TEST_F(TerminalTest, ARefusedCharsetDoesNotHoldTheDetection) {
  Open(",detect", [greeted = false, refused = false](const std::string& got) mutable {
    std::string answer;
    if (!greeted && got.find("\x1B[6n") != std::string::npos) {
      greeted = true;
      answer += Cmd(DO, kEcho) + "\x1B[1;2R";
    }
    if (!refused && got.find(Cmd(WILL, kCharset)) != std::string::npos) {
      refused = true;
      answer += Cmd(DONT, kCharset);
    }
    return answer;
  });
  EXPECT_LT(connectTook_, std::chrono::milliseconds(900));
  const CallerTerminal t = LineTerminal(line_);
  EXPECT_TRUE(t.utf8);
  EXPECT_EQ(t.choice, EncodingChoice::Detected);
}

TEST_F(TerminalTest, DescriptionNamesEncodingTypesAndWindow) {
  CallerTerminal t;
  EXPECT_EQ(DescribeTerminal(t), "CP437");
  t.utf8 = true;
  t.choice = EncodingChoice::Charset;
  t.types = {"XTERM-256COLOR", "XTERM"};
  t.columns = 80;
  t.rows = 24;
  EXPECT_EQ(DescribeTerminal(t), "UTF-8 (telnet CHARSET), terminal XTERM-256COLOR/XTERM, window 80x24");
  t.utf8 = false;
  t.choice = EncodingChoice::Detected;
  t.types.clear();
  EXPECT_EQ(DescribeTerminal(t), "CP437 (detected), window 80x24");
}

}  // namespace
}  // namespace pc
