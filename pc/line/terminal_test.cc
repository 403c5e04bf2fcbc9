// The caller's terminal through telnet: NAWS, TTYPE and CHARSET exchanges
// on a socket line, one packet at a time or split into single bytes.
#include "pc/line/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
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

// One-byte strings rather than chars, so that commands are built with plain +. They must stay
// above kTtypeSend, kRequest and kAsks, which are built from them: constants at this scope are
// initialised in the order they are written.
const std::string IAC = "\xFF", SB = "\xFA", SE = "\xF0";
const std::string WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE";
const std::string kEcho = "\x01", kTtype = "\x18", kNaws = "\x1F", kCharset = "\x2A";

std::string Cmd(const std::string& verb, const std::string& opt) { return IAC + verb + opt; }
// The data goes in as given: a byte FF within it must already be doubled by whoever builds it, as
// Naws does, or the telnet parser would take it for the start of a command.
std::string Sub(const std::string& opt, const std::string& data) { return IAC + SB + opt + data + IAC + SE; }
// Two 16-bit numbers, high byte first, so each size must lie within 0 to 65535. Naws(255, 50)
// gives the data 00 FF FF 00 32: the width's low byte is FF and goes out twice.
std::string Naws(int cols, int rows) {
  std::string d;
  for (int v : {cols >> 8, cols & 0xFF, rows >> 8, rows & 0xFF}) {
    d += char(v);
    if (v == 0xFF) d += char(v);  // doubled inside a subnegotiation
  }
  return Sub(kNaws, d);
}
// The leading zero byte marks the name as an answer. It is built by count, because a "\0" literal
// turned into a std::string would come out empty.
std::string TtypeIs(const std::string& name) { return Sub(kTtype, std::string(1, '\0') + name); }
const std::string kTtypeSend = Sub(kTtype, "\x01");
// The byte after 01 sets the separator of the list, here a semicolon, and UTF-8 stands before
// IBM437. Replies are compared byte for byte, so order and separator count.
const std::string kRequest = Sub(kCharset, "\x01;UTF-8;IBM437");
// What the line asks once the caller has sent its first telnet command, in this order. When that
// command itself offers one of these options, the answering DO comes first and is not repeated, so
// those exchanges spell out their own order.
const std::string kAsks = Cmd(DO, kNaws) + Cmd(DO, kTtype) + Cmd(WILL, kCharset);

// Fixture in which the test plays the caller on peer_ and drives the line itself: Send writes and
// polls, Replies flushes and reads back, Data takes what the program would see as input. Open must
// come before any of these, since it sets line_ and peer_.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LinesReset();
    SetLineStepping(true);
  }
  void TearDown() override {
    LinesReset();
    SetLineStepping(false);
    // A test that closes peer_ itself must set it to -1, or the descriptor would be closed a
    // second time here.
    if (peer_ >= 0) close(peer_);
  }
  // A telnet line on a socket pair, as fd:N wires it; the opening
  // negotiation is read and dropped. While the line connects, the
  // terminal (when given) plays the caller on its own thread: it is handed
  // what the caller received so far and returns what to send back.
  using Terminal = std::function<std::string(const std::string& received)>;
  // The wiring is passed through the environment, set just long enough for WiredLine to read it. A
  // terminal function gets all bytes received since the start, not only the new ones, so it has to
  // remember what it has answered already.
  void Open(const std::string& options = "", Terminal terminal = nullptr) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const std::string value = "fd:" + std::to_string(sv[0]) + options;
    setenv("MOLVAN_COM1", value.c_str(), 1);
    line_ = WiredLine(1);
    unsetenv("MOLVAN_COM1");
    ASSERT_NE(line_, nullptr);
    peer_ = sv[1];
    // Replies reads until nothing is left; on a blocking socket that last read would hang the
    // test.
    fcntl(peer_, F_SETFL, O_NONBLOCK);
    std::atomic<bool> connected{false};
    std::thread caller;
    if (terminal) {
      caller = std::thread([&] {
        while (!connected) {
          pollfd p{peer_, POLLIN, 0};
          // The short timeout lets the thread look at connected again when the line sends nothing;
          // without it the join below could wait for ever.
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
    // The join comes before the assertion, because an early return with the thread still joinable
    // would end the whole test program. It also comes before received_ is touched here, as the
    // thread appends to it without a lock.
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
    // A poll after each byte makes the line meet every command cut at every place, so its protocol
    // state has to survive from one read to the next.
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
// The table fills this by position, so a new field belongs at the end with a default. Rows that
// leave out the last fields expect no names, a 0x0 window and no reports.
struct Exchange {
  const char* name;
  std::vector<Step> steps;
  bool utf8;
  EncodingChoice choice;
  std::vector<std::string> types = {};
  int columns = 0, rows = 0;
  unsigned reports = 0;
};
// Lets the test library show a failing case by its name instead of dumping its bytes.
void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }

// In the terminal type row the names are kept in capitals, and "MTTS\x1B 137" loses its control
// character to become "MTTS 137". The next report equals that last name, so the list ends and no
// further SEND follows. The row with everything in one packet ends the same way after ANSI comes
// twice, with a CHARSET answer in between.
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

// Pairs an exchange with a flag for splitting it into single bytes. Both ways must give the same
// replies and the same final state.
class TelnetExchangeTest : public TerminalTest,
                           public ::testing::WithParamInterface<std::tuple<Exchange, bool>> {};

TEST_P(TelnetExchangeTest, Learns) {
  const auto& [e, split] = GetParam();
  Open(",nodetect");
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
                           // Test names must be unique, so the split run of an exchange gets a
                           // suffix.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Split" : "");
                         });

TEST_F(TerminalTest, ACallerThatNegotiatesNothingIsAskedNothing) {
  Open(",nodetect");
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
    // The refusal comes first, then the window and terminal type questions: a fixed encoding drops
    // only CHARSET from what is asked.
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
  Open(",nodetect");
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
const std::string kWipe = "\r\x1B[K";
const std::string kWipeUnanswered = "\r\x1B[K\r        \r";

// The probe prints C3 A9 from the first column. A UTF-8 terminal shows one character and stands in
// column 2; a code page 437 terminal shows two and stands in column 3. The row in the report plays
// no part.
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
  EXPECT_EQ(received_, kProbe + (std::string(d.report).empty() ? kWipeUnanswered : kWipe))
      << "nothing of the test is left on the screen";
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

// Only the report itself is cut out of the input; the keys before and after it stay, in the order
// typed.
TEST_F(TerminalTest, KeysTypedDuringTheDetectionAreKept) {
  Open(",raw,detect", [report = std::string("a\x1B[3;2Rb")](const std::string& got) mutable {
    if (got.find("\x1B[6n") == std::string::npos) return std::string();
    return std::exchange(report, std::string());
  });
  EXPECT_TRUE(LineTerminal(line_).utf8);
  EXPECT_EQ(Data(), "ab");
}

// The terminal stays silent while the line connects, so the wait runs out first. The report then
// arrives in two pieces with keys around it, and must be recognised across both reads. An
// identical second one passes through as input, since just one was still expected.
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
  // The answer is ready but should never be asked for: received_ stays empty because no probe is
  // sent, and the connection does not wait for one.
  Open(",raw,detect,cp437", [](const std::string&) { return std::string("\x1B[1;2R"); });
  EXPECT_EQ(received_, "");
  EXPECT_LT(connectTook_, std::chrono::milliseconds(500));
  EXPECT_FALSE(LineTerminal(line_).utf8);
}

// A caller's client and terminal as the start-up meets them: whether the
// client speaks telnet, what it answers to each question, and what its
// terminal answers to the cursor test.
struct Client {
  bool telnet = true;       // answers the opening
  bool lineMode = false;    // refuses echo and go-ahead: keeps a line editor of its own
  int columns = 0, rows = 0;  // NAWS; 0: WONT NAWS
  std::string type;         // TTYPE; empty: WONT TTYPE
  std::string charset;      // the name it accepts; "" refuses CHARSET; "-" rejects the request
  std::string report;       // the terminal's answer to ESC [6n; "" none
  bool slow = false;        // the client answers only once the cursor test has begun
};

struct ClientState {
  Client c;
  bool greeted = false, naws = false, ttype = false, charset = false, request = false, report = false;
  size_t sends = 0;
  std::string operator()(const std::string& got) {
    std::string a;
    if (c.slow && got.find("\x1B[6n") == std::string::npos) return a;
    if (c.telnet && !greeted && got.find(Cmd(WILL, kEcho)) != std::string::npos) {
      greeted = true;
      a += c.lineMode ? Cmd(DONT, kEcho) + Cmd(DONT, "\x03") : Cmd(DO, kEcho) + Cmd(DO, "\x03");
    }
    if (c.telnet && !naws && got.find(Cmd(DO, kNaws)) != std::string::npos) {
      naws = true;
      a += c.columns ? Cmd(WILL, kNaws) + Naws(c.columns, c.rows) : Cmd(WONT, kNaws);
    }
    if (c.telnet && !ttype && got.find(Cmd(DO, kTtype)) != std::string::npos) {
      ttype = true;
      a += c.type.empty() ? Cmd(WONT, kTtype) : Cmd(WILL, kTtype);
    }
    // Each SEND gets the one name, which ends the list the second time.
    size_t seen = 0;
    for (size_t at = got.find(kTtypeSend); at != std::string::npos; at = got.find(kTtypeSend, at + 1)) ++seen;
    for (; sends < seen; ++sends) a += TtypeIs(c.type);
    if (c.telnet && !charset && got.find(Cmd(WILL, kCharset)) != std::string::npos) {
      charset = true;
      a += c.charset.empty() ? Cmd(DONT, kCharset) : Cmd(DO, kCharset);
    }
    if (c.telnet && !request && got.find(kRequest) != std::string::npos) {
      request = true;
      a += c.charset == "-" ? Sub(kCharset, "\x03") : Sub(kCharset, "\x02" + c.charset);
    }
    if (!report && !c.lineMode && got.find("\x1B[6n") != std::string::npos) {
      report = true;
      a += c.report;
    }
    return a;
  }
};

// What a terminal gets at the start, and how long the start waits for it.
struct StartCase {
  const char* name;
  const char* options;  // after fd:N
  Client client;
  bool utf8;
  EncodingChoice choice;
  bool tested;          // the cursor test was sent
  int columns;          // the window learnt
  int atLeastMs, belowMs;  // the start's wait
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartTest : public TerminalTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, FitsTheTerminal) {
  const StartCase& c = GetParam();
  Open(c.options, ClientState{c.client});
  const CallerTerminal t = LineTerminal(line_);
  EXPECT_EQ(t.utf8, c.utf8);
  EXPECT_EQ(t.choice, c.choice);
  EXPECT_EQ(t.columns, c.columns);
  const bool told = c.client.telnet && !c.client.type.empty() && std::string(c.options) != ",nodetect";
  EXPECT_EQ(t.types, told ? std::vector<std::string>{c.client.type} : std::vector<std::string>{});
  const size_t probe = received_.find(kProbe);
  EXPECT_EQ(probe != std::string::npos, c.tested) << testing::PrintToString(received_);
  if (c.tested) {
    // The row is wiped once the test is over, and nothing follows.
    const bool answered = !c.client.report.empty() && !c.client.lineMode;
    EXPECT_TRUE(received_.ends_with(answered ? kWipe : kWipeUnanswered)) << testing::PrintToString(received_);
  }
  if (!c.client.telnet || std::string(c.options).find("raw") != std::string::npos) {
    EXPECT_EQ(received_.find(IAC + WILL + kCharset), std::string::npos) << "nothing asked of a raw client";
  }
  EXPECT_GE(connectTook_, std::chrono::milliseconds(c.atLeastMs));
  EXPECT_LT(connectTook_, std::chrono::milliseconds(c.belowMs));
  EXPECT_EQ(Data(), "") << "answers are not typed input";
}

// telnet, line mode, NAWS columns and rows, TTYPE, CHARSET, cursor report, slow
const Client kXterm{true, false, 100, 30, "XTERM-256COLOR", "UTF-8", "\x1B[5;2R", false};
const Client kTintin{true, false, 80, 40, "TINTIN++", "UTF-8", "", false};
const Client kDeclines{true, false, 0, 0, "", "", "\x1B[5;2R", false};  // takes no option
const Client kBoth{true, false, 80, 24, "ANSI", "-", "\x1B[5;3R", false};
const Client kSilentTelnet{true, false, 0, 0, "", "", "", false};
const Client kLineMode{true, true, 80, 24, "", "", "\x1B[21;2R", false};
const Client kRawUtf8{false, false, 0, 0, "", "", "\x1B[21;2R", false};
const Client kSilent{false, false, 0, 0, "", "", "", false};
const Client kSlowCharset{true, false, 0, 0, "", "UTF-8", "\x1B[5;3R", true};

INSTANTIATE_TEST_SUITE_P(
    Terminals, StartTest,
    ::testing::Values(
        StartCase{"AgreesToCharset", "", kXterm, true, EncodingChoice::Charset, false, 100, 0, 250},
        StartCase{"AgreesToCharsetAndAnswersNoCursorReport", "", kTintin, true, EncodingChoice::Charset, false, 80,
                  0, 250},
        StartCase{"AnswersOnlyTheCursorReport", "", kDeclines, true, EncodingChoice::Detected, true, 0, 0, 250},
        StartCase{"AnswersBoth", "", kBoth, false, EncodingChoice::Detected, true, 80, 0, 250},
        StartCase{"AnswersNothing", "", kSilentTelnet, false, EncodingChoice::Default, true, 0, 900, 1500},
        StartCase{"LineModeClient", "", kLineMode, false, EncodingChoice::Default, true, 80, 900, 1500},
        StartCase{"RawClientOnATelnetLine", "", kRawUtf8, true, EncodingChoice::Detected, true, 0, 200, 900},
        StartCase{"RawClientOnARawLine", ",raw", kRawUtf8, true, EncodingChoice::Detected, true, 0, 0, 200},
        StartCase{"SilentRawClient", ",raw", kSilent, false, EncodingChoice::Default, true, 0, 900, 1500},
        StartCase{"RawClientOnAPassiveSocket", ",passive", kRawUtf8, true, EncodingChoice::Detected, true, 0, 0,
                  200},
        // A client slower than the first answer's wait: CHARSET chosen
        // during the cursor test holds over the cursor's move.
        StartCase{"CharsetDuringTheCursorTest", "", kSlowCharset, true, EncodingChoice::Charset, true, 0, 200,
                  900},
        StartCase{"Nodetect", ",nodetect", kXterm, false, EncodingChoice::Default, false, 0, 0, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// A line-mode client sends the report with the line typed next: it is
// taken out, and what was typed is kept.
TEST_F(TerminalTest, AReportSentWithTheNextLineIsNotTypedInput) {
  Open("", ClientState{kLineMode});
  Send("\x1B[21;2Rhello\r");
  EXPECT_EQ(Data(), "hello\r");
  EXPECT_FALSE(LineTerminal(line_).utf8) << "decided already";
}

// A socket that a board hands over: no telnet of the line's own, IAC not
// doubled, until the peer sends a telnet command; then telnet both ways.
TEST_F(TerminalTest, APassiveSocketSpeaksTelnetOnceThePeerDoes) {
  Open(",passive,nodetect");
  EXPECT_EQ(received_, "") << "no opening";
  LineWrite(line_, "\xFF" "a");
  EXPECT_EQ(Replies(), "\xFF" "a") << "IAC is data";
  Send("x\xFF");
  EXPECT_EQ(Data(), "x\xFF");
  Send("y" + Cmd(DO, kEcho) + "z");
  EXPECT_EQ(Data(), "yz");
  EXPECT_EQ(Replies(), Cmd(WILL, kEcho) + kAsks) << "answered, then asked";
  LineWrite(line_, "\xFF" "b");
  EXPECT_EQ(Replies(), "\xFF\xFF" "b") << "IAC doubled from now on";
  Send(Cmd(WILL, kNaws) + Naws(90, 33));
  EXPECT_EQ(LineTerminal(line_).rows, 33);
}

TEST_F(TerminalTest, TelnetOnAPassiveSocketWhenAskedFor) {
  Open(",passive,telnet,nodetect");
  EXPECT_EQ(received_.substr(0, 3), Cmd(WILL, kEcho)) << "the opening at once";
}

// Bright yellow as the kit writes it: with the bright code added for a
// terminal of today, as it always was for one that said nothing.
TEST_F(TerminalTest, BrightColoursForATerminalOfToday) {
  const std::string yellow = "\x1B[1;33;40mHi\xC4";
  struct Terminal {
    const char* options;
    std::string told;  // what the client sends once connected
    std::string out;
  } terminals[] = {
      {",utf8,nodetect", "", "\x1B[1;33;40;93mHi\xE2\x94\x80"},
      {",raw,nodetect", "", yellow},  // a silent code page 437 terminal
      {",nodetect", Cmd(WILL, kTtype) + TtypeIs("XTERM") + TtypeIs("XTERM"), "\x1B[1;33;40;93mHi\xC4"},
      {",nodetect", Cmd(WILL, kTtype) + TtypeIs("PUTTY") + TtypeIs("PUTTY"), "\x1B[1;33;40;93mHi\xC4"},
      {",nodetect", Cmd(WILL, kTtype) + TtypeIs("ANSI") + TtypeIs("ANSI"), yellow},
  };
  for (const Terminal& t : terminals) {
    SCOPED_TRACE(t.options + testing::PrintToString(t.told));
    LinesReset();
    Open(t.options);
    if (!t.told.empty()) Send(t.told);
    Replies();
    LineWrite(line_, yellow);
    EXPECT_EQ(Replies(), t.out);
    close(peer_);
    peer_ = -1;
  }
}

// A stdio or tty: line that is a terminal: its size is the caller's
// window from the start, and each change that SIGWINCH announces counts
// as a new report, with a reader thread or without.
TEST(TerminalWindow, APtysSizeAtTheStartAndAfterAChange) {
  for (const bool stepped : {true, false}) {
    for (const char* kind : {"stdio", "tty"}) {
      SCOPED_TRACE(std::string(kind) + (stepped ? " stepped" : " with a reader"));
      LinesReset();
      SetLineStepping(stepped);
      int master = -1, slave = -1;
      winsize ws{40, 100, 0, 0};
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
      Wiring w;
      w.kind = kind;
      w.detect = false;
      w.naws = true;
      Line* line = NewLine(1, w, kind == std::string("stdio") ? MakeStdioTransport(slave, slave)
                                                               : MakeTtyTransport(ptsname(master)));
      RegisterLine(1, line);
      ASSERT_TRUE(LineConnect(line));
      CallerWindow win = LineWindow(line);
      EXPECT_EQ(win.columns, 100);
      EXPECT_EQ(win.rows, 40);
      EXPECT_EQ(win.reports, 1u);
      EXPECT_TRUE(win.follow);

      ws = {14, 60, 0, 0};
      ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
      // The kernel signals the terminal's own session; here the test does.
      raise(SIGWINCH);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (LineWindowReports(line) < 2 && std::chrono::steady_clock::now() < until) {
        if (stepped) LinePoll(line);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      win = LineWindow(line);
      EXPECT_EQ(win.columns, 60);
      EXPECT_EQ(win.rows, 14);
      EXPECT_EQ(win.reports, 2u);
      raise(SIGWINCH);  // the same size again: no new report
      if (stepped) LinePoll(line);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(LineWindowReports(line), 2u);
      LinesReset();
      close(master);
      close(slave);
    }
  }
  SetLineStepping(false);
}

// Works on a hand-filled record, without a line. A default choice adds no bracketed reason,
// several names are joined by a slash, and an empty list leaves its part out, comma included.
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
