// The caller's terminal: the telnet options that report it (NAWS, TTYPE,
// CHARSET), the detection of a UTF-8 terminal, and what is known of it.
#include "pc/line/terminal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "pc/dos/system.h"
#include "pc/line/internal.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kCharset = 42;  // RFC 2066
constexpr char kCharsetRequest = 1, kCharsetAccepted = 2, kCharsetRejected = 3;
constexpr size_t kMaxTypes = 8;         // names kept of one client's list
constexpr size_t kMaxTypeLength = 40;   // RFC 1091 allows 40 characters

// The start's wait: one second in all for a terminal that answers nothing.
// Over telnet the client's first answer comes within kTelnetSilence or the
// caller speaks no telnet, and its answers to the questions within
// kTelnetWait, so that the cursor test keeps time of its own.
constexpr auto kFitWait = std::chrono::milliseconds(1000);
constexpr auto kTelnetSilence = std::chrono::milliseconds(250);
constexpr auto kTelnetWait = std::chrono::milliseconds(500);
// A report that comes after the wait is still taken out of the input this
// much longer (a client still in line mode sends it with the next line).
constexpr auto kLateReport = std::chrono::seconds(30);

// What we offer and take. ECHO and SGA make the caller's client send keys
// as they are typed and leave the echo to the door; BINARY keeps every
// byte; NAWS and TTYPE are the caller's to send; CHARSET is refused where
// the wiring fixes the encoding.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {kCharset, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
const telnet_telopt_t kOptionsFixedEncoding[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(uint8_t(c)));
  return u;
}

bool IsUtf8Name(std::string_view name) {
  const std::string u = Upper(name);
  return u == "UTF-8" || u == "UTF8";
}

bool IsCp437Name(std::string_view name) {
  const std::string u = Upper(name);
  return u == "IBM437" || u == "CP437" || u == "437" || u == "IBM-437" || u == "CSPC8CODEPAGE437";
}

// Terminal names of the families that draw bold as bold and know the
// bright colours' own codes.
bool IsModernType(std::string_view name) {
  for (std::string_view family : {"XTERM", "VTE", "PUTTY", "TMUX", "SCREEN"}) {
    if (name.starts_with(family)) return true;
  }
  return false;
}

void UpdateModern(Line* l) {
  TerminalState& t = l->terminal;
  const bool modern = t.utf8 || std::any_of(t.types.begin(), t.types.end(), IsModernType);
  if (modern && !t.modern) t.bright = BrightColours{};
  t.modern = modern;
}

void SetEncoding(Line* l, bool utf8, EncodingChoice choice) {
  TerminalState& t = l->terminal;
  if (t.utf8 != utf8) l->utf8In = codec::Utf8Decoder{};
  t.utf8 = utf8;
  t.choice = choice;
  UpdateModern(l);
}

// CHARSET is over: a name was chosen (chosen set), or the caller refused
// or rejected it, which leaves code page 437 as the default.
void Settle(Line* l, bool utf8, bool chosen = true) {
  l->terminal.charsetSettled = true;
  SetEncoding(l, utf8, chosen ? EncodingChoice::Charset : l->terminal.choice);
}

// The caller's REQUEST: UTF-8 when it offers it, else code page 437 when it
// offers that, else rejected. The name goes back as the caller wrote it.
void AnswerRequest(Line* l, std::string_view list) {
  static constexpr std::string_view kTtable = "[TTABLE]";
  if (list.starts_with(kTtable)) list.remove_prefix(std::min(list.size(), kTtable.size() + 1));  // and its version
  std::string_view utf8, cp437;
  if (!list.empty()) {
    const char sep = list.front();
    list.remove_prefix(1);
    while (!list.empty()) {
      const size_t end = list.find(sep);
      const std::string_view name = list.substr(0, end);
      if (utf8.empty() && IsUtf8Name(name)) utf8 = name;
      if (cp437.empty() && IsCp437Name(name)) cp437 = name;
      if (end == std::string_view::npos) break;
      list.remove_prefix(end + 1);
    }
  }
  std::string reply;
  if (!utf8.empty() || !cp437.empty()) {
    reply = std::string(1, kCharsetAccepted) + std::string(!utf8.empty() ? utf8 : cp437);
  } else {
    reply = std::string(1, kCharsetRejected);
  }
  telnet_subnegotiation(l->telnet, kCharset, reply.data(), reply.size());
  Settle(l, !utf8.empty(), !utf8.empty() || !cp437.empty());
}

void CharsetSubnegotiation(Line* l, std::string_view data) {
  if (data.empty() || l->terminal.forced) return;
  const std::string_view rest = data.substr(1);
  switch (data.front()) {
    case kCharsetRequest:
      AnswerRequest(l, rest);
      break;
    case kCharsetAccepted:
      if (l->terminal.requestSent) Settle(l, IsUtf8Name(rest));
      break;
    case kCharsetRejected:
      if (l->terminal.requestSent) Settle(l, false, false);
      break;
    default:
      break;  // translation tables: never asked for
  }
}

void TerminalType(Line* l, const char* name) {
  TerminalState& t = l->terminal;
  if (t.typesDone) return;
  // Shown to the sysop: printable ASCII only, as RFC 1091 names are.
  std::string n;
  for (const char* p = name; p && *p && n.size() < kMaxTypeLength; ++p) {
    if (*p >= ' ' && *p < 0x7F) n += char(std::toupper(uint8_t(*p)));
  }
  // The client repeats its last name at the end of its list, and starts
  // over after it: a name seen before ends the list.
  if (n.empty() || std::find(t.types.begin(), t.types.end(), n) != t.types.end()) {
    t.typesDone = true;
    return;
  }
  t.types.push_back(n);
  UpdateModern(l);
  if (t.types.size() >= kMaxTypes) {
    t.typesDone = true;
  } else {
    t.sendTtype = true;
  }
}

// "ESC [ row ; column R" in the input: its column, and the report taken
// out of the input; 0 when none is there (yet).
int TakeCursorReport(std::deque<uint8_t>& in) {
  for (size_t i = 0; i + 1 < in.size(); ++i) {
    if (in[i] != 0x1B || in[i + 1] != '[') continue;
    size_t j = i + 2;
    int numbers[2] = {0, 0};
    int k = 0;
    bool digits = false;
    for (; j < in.size(); ++j) {
      const uint8_t c = in[j];
      if (c >= '0' && c <= '9') {
        numbers[k] = std::min(numbers[k] * 10 + (c - '0'), 9999);
        digits = true;
      } else if (c == ';' && k == 0 && digits) {
        k = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (j < in.size() && in[j] == 'R' && k == 1 && digits) {
      in.erase(in.begin() + long(i), in.begin() + long(j) + 1);
      return std::max(numbers[1], 1);
    }
  }
  return 0;
}

// True while the telnet client has not answered all that the line asked
// of it: its window (NAWS), its terminal's name (TTYPE: the first one) and,
// unless the wiring fixes the encoding, its character set.
bool TelnetAnswersDue(const Line* l) {
  const TerminalState& t = l->terminal;
  if (!l->telnet || !t.negotiating) return false;
  const bool window = t.windowReports.load(std::memory_order_relaxed) == 0 && !t.nawsRefused;
  const bool type = !t.typesDone && t.types.empty();
  const bool charset = !t.forced && !t.charsetSettled;
  return window || type || charset;
}

// Reads what the caller sends, with the answers the protocol calls for,
// until done() holds, the caller has gone or the host asks the program to
// end (false: the session is not to start with this terminal), or the time
// that until() gives has come. The lock is released while nothing arrives.
template <class Done, class Until>
bool WaitForCaller(Line* l, std::unique_lock<std::mutex>& lk, Done done, Until until) {
  for (;;) {
    ReadHostLocked(l);
    FlushOutputLocked(l, lk);
    if (!l->connected || l->closed || PendingTerminationRequest() != 0) return false;
    if (done()) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until() - Clock::now()).count();
    if (left <= 0) return true;
    const int rfd = l->transport->ReadFd();
    lk.unlock();
    // A transport without a descriptor (the loopback) is looked at often.
    WaitUnlessTerminated(rfd, POLLIN, rfd >= 0 ? int(left) : std::min(int(left), 5));
    lk.lock();
  }
}

// Window changes of terminal lines: SIGWINCH counted, and the readers of
// the lines that follow a terminal's size woken (by port, 1 to 8). The
// handler that was there before (the sysop's own terminal) still runs.
std::atomic<unsigned> gWindowSignals{0};
std::atomic<int> gWindowWakeFds[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
struct sigaction gPreviousWindowAction{};

void OnWindowSignal(int sig) {
  gWindowSignals.fetch_add(1, std::memory_order_relaxed);
  for (auto& fd : gWindowWakeFds) {
    const int f = fd.load(std::memory_order_relaxed);
    if (f < 0) continue;
    uint64_t one = 1;
    ssize_t n = write(f, &one, sizeof one);
    (void)n;
  }
  const auto previous = gPreviousWindowAction.sa_handler;
  if (!(gPreviousWindowAction.sa_flags & SA_SIGINFO) && previous != SIG_DFL && previous != SIG_IGN && previous) {
    previous(sig);
  }
}

void CatchWindowSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa{};
    sa.sa_handler = OnWindowSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &gPreviousWindowAction);
    if (gPreviousWindowAction.sa_handler == OnWindowSignal) gPreviousWindowAction = {};
  });
}

// The terminal's size as the window the caller reports. True when it
// changed. REQUIRES: lock held.
bool TakeTerminalSize(Line* l) {
  TerminalState& t = l->terminal;
  int columns = 0, rows = 0;
  if (!l->transport->WindowSize(columns, rows) || columns <= 0 || rows <= 0) return false;
  if (columns == t.columns && rows == t.rows && t.windowReports.load(std::memory_order_relaxed) > 0) return false;
  t.columns = columns;
  t.rows = rows;
  t.windowReports.fetch_add(1, std::memory_order_release);
  return true;
}

// The caller's telnet commands as they stand in its bytes, for what the
// protocol library makes no event of: a refusal of what the line asked
// for (WONT NAWS, WONT TTYPE, DONT CHARSET), and any command at all as
// the sign that the caller speaks telnet (a client that only refuses the
// opening makes no event either).
void ScanPeerCommands(Line* l, const uint8_t* data, size_t size) {
  using Scan = TerminalState::Scan;
  TerminalState& t = l->terminal;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    switch (t.scan) {
      case Scan::Data: t.scan = b == TELNET_IAC ? Scan::Iac : Scan::Data; break;
      case Scan::Iac:
        t.scan = b == TELNET_DONT ? Scan::Refusal
                 : b == TELNET_WONT ? Scan::Wont
                 : b == TELNET_WILL || b == TELNET_DO ? Scan::Option
                 : b == TELNET_SB ? Scan::Sub
                                  : Scan::Data;
        break;
      case Scan::Option:
        t.negotiating = true;
        t.scan = Scan::Data;
        break;
      case Scan::Refusal:
        t.negotiating = true;
        if (b == kCharset && !t.charsetSettled) {
          t.requestWanted = false;
          Settle(l, false, false);
        }
        t.scan = Scan::Data;
        break;
      case Scan::Wont:
        t.negotiating = true;
        if (b == TELNET_TELOPT_NAWS) t.nawsRefused = true;
        if (b == TELNET_TELOPT_TTYPE) {
          t.typesDone = true;
          t.ttypeAsked = false;
        }
        t.scan = Scan::Data;
        break;
      case Scan::Sub: t.scan = b == TELNET_IAC ? Scan::SubIac : Scan::Sub; break;
      case Scan::SubIac:
        if (b == TELNET_SE) t.negotiating = true;
        t.scan = b == TELNET_SE ? Scan::Data : Scan::Sub;
        break;
    }
  }
}

}  // namespace

const telnet_telopt_t* TelnetOptions(const Wiring& wiring) {
  return wiring.utf8 || wiring.cp437 ? kOptionsFixedEncoding : kOptions;
}

void TerminalTelnetEvent(Line* l, const telnet_event_t* ev) {
  TerminalState& t = l->terminal;
  switch (ev->type) {
    case TELNET_EV_SEND:
      // An answer that the protocol library gives by itself (a refused
      // option makes no event of its own).
      if (l->receiving) t.negotiating = true;
      return;
    case TELNET_EV_DATA:
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
    case TELNET_EV_COMPRESS:
      return;
    default:
      break;
  }
  t.negotiating = true;
  switch (ev->type) {
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE && !t.typesDone) t.sendTtype = true;
      break;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE) {
        t.typesDone = true;
        t.ttypeAsked = false;
      }
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) t.nawsRefused = true;
      break;
    case TELNET_EV_DO:
      if (ev->neg.telopt == kCharset && !t.forced && !t.requestSent) t.requestWanted = true;
      break;
    case TELNET_EV_DONT:
      if (ev->neg.telopt == kCharset && !t.charsetSettled) {
        t.requestWanted = false;
        Settle(l, false, false);
      }
      break;
    case TELNET_EV_TTYPE:
      if (ev->ttype.cmd == TELNET_TTYPE_IS) {
        t.ttypeAsked = false;
        TerminalType(l, ev->ttype.name);
      }
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size >= 4) {
        const auto* b = reinterpret_cast<const uint8_t*>(ev->sub.buffer);
        t.columns = b[0] << 8 | b[1];
        t.rows = b[2] << 8 | b[3];
        t.windowReports.fetch_add(1, std::memory_order_release);
      } else if (ev->sub.telopt == kCharset) {
        CharsetSubnegotiation(l, std::string_view(ev->sub.buffer, ev->sub.size));
      }
      break;
    default:
      break;
  }
}

void TerminalAfterReceive(Line* l, const uint8_t* data, size_t size) {
  TerminalState& t = l->terminal;
  if (l->telnet) ScanPeerCommands(l, data, size);
  if (t.reportExpected) {
    if (Clock::now() > t.reportUntil || TakeCursorReport(l->input) != 0) t.reportExpected = false;
  }
  if (!l->telnet) return;
  // Asked only once the caller shows that it speaks telnet: a client that
  // ignores the protocol gets no more of it than before.
  if (t.negotiating && !t.asked) {
    t.asked = true;
    telnet_negotiate(l->telnet, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(l->telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
    if (!t.forced && !t.charsetSettled) telnet_negotiate(l->telnet, TELNET_WILL, kCharset);
  }
  if (t.sendTtype) {
    t.sendTtype = false;
    t.ttypeAsked = true;
    telnet_ttype_send(l->telnet);
  }
  if (t.requestWanted && !t.requestSent && !t.charsetSettled) {
    t.requestWanted = false;
    t.requestSent = true;
    static constexpr char kRequest[] = "\x01;UTF-8;IBM437";
    telnet_subnegotiation(l->telnet, kCharset, kRequest, sizeof kRequest - 1);
  }
}

bool TerminalWindowLocked(Line* l) {
  TerminalState& t = l->terminal;
  const unsigned signals = gWindowSignals.load(std::memory_order_relaxed);
  if (signals == t.windowSignals) return false;
  t.windowSignals = signals;
  return TakeTerminalSize(l);
}

void FollowTerminalWindow(Line* l, int wakeFd) {
  if (l->port >= 1 && l->port <= 8) gWindowWakeFds[l->port].store(wakeFd, std::memory_order_relaxed);
}

void StartTerminalLocked(Line* l, std::unique_lock<std::mutex>& lk) {
  TerminalState& t = l->terminal;
  if (!l->connected) return;
  // A terminal's own size is its window, at the start and on every change.
  t.windowSignals = gWindowSignals.load(std::memory_order_relaxed);
  if (TakeTerminalSize(l)) {
    t.followsTerminal = true;
    CatchWindowSignal();
  }

  // With nodetect, and on a device whose modem has no caller yet, the
  // session starts at once. A fixed encoding needs no test; over telnet
  // the window is still waited for when the page length follows it.
  const bool cursor = !t.forced;
  if (!l->wiring.detect || !l->transport->Modem(true).carrier) return;
  // A program asked to end asks the caller's terminal nothing.
  if (PendingTerminationRequest() != 0) return;
  if (!cursor && !(l->wiring.naws && l->telnet)) return;

  const auto start = Clock::now();
  const auto deadline = start + kFitWait;
  if (l->telnet) {
    // The client's answers first: a CHARSET choice needs no cursor test.
    // Data without a telnet command, or no answer at all for a moment, is
    // a caller who speaks no telnet.
    const bool here = WaitForCaller(
        l, lk, [&] { return t.negotiating ? !TelnetAnswersDue(l) : !l->input.empty(); },
        [&] { return start + (t.negotiating ? kTelnetWait : kTelnetSilence); });
    if (!here) return;
  }
  if (!cursor || t.choice == EncodingChoice::Charset || Clock::now() >= deadline) return;

  // Back to the row's start, a character of two bytes in UTF-8 (and no C1
  // control in code page 437 or Latin-1), then: where is the cursor? A
  // UTF-8 terminal has moved one column, others two.
  l->out.append("\r\xC3\xA9\x1B[6n");
  int column = 0;
  const bool here = WaitForCaller(
      l, lk,
      [&] {
        if (column == 0) column = TakeCursorReport(l->input);
        return (column != 0 || t.choice == EncodingChoice::Charset) && !TelnetAnswersDue(l);
      },
      [&] { return deadline; });
  if (!here) return;
  if (column == 0) {
    t.reportExpected = true;
    t.reportUntil = Clock::now() + kLateReport;
  }
  // A name chosen through CHARSET holds; otherwise the cursor tells.
  if (t.choice != EncodingChoice::Charset && column != 0) SetEncoding(l, column == 2, EncodingChoice::Detected);
  // Nothing of the test is left on the row, nor anything a line-mode client
  // echoed of the report: the row is erased from its start. Where no report
  // came, blanks also wipe the question shown as text on a terminal
  // without ANSI.
  l->out.append(column != 0 ? "\r\x1B[K" : "\r\x1B[K\r        \r");
  FlushOutputLocked(l, lk);
}

CallerTerminal LineTerminal(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  const TerminalState& t = l->terminal;
  CallerTerminal c;
  c.utf8 = t.utf8;
  c.choice = t.choice;
  c.types = t.types;
  c.columns = t.columns;
  c.rows = t.rows;
  c.windowReports = t.windowReports;
  c.followWindow = l->wiring.naws;
  c.modern = t.modern;
  return c;
}

unsigned LineWindowReports(Line* l) { return l->terminal.windowReports.load(std::memory_order_acquire); }

CallerWindow LineWindow(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  return CallerWindow{l->terminal.columns, l->terminal.rows, l->terminal.windowReports, l->wiring.naws};
}

std::string DescribeTerminal(const CallerTerminal& c) {
  std::string s = c.utf8 ? "UTF-8" : "CP437";
  switch (c.choice) {
    case EncodingChoice::Default: break;
    case EncodingChoice::Wiring: s += " (wiring)"; break;
    case EncodingChoice::Charset: s += " (telnet CHARSET)"; break;
    case EncodingChoice::Detected: s += " (detected)"; break;
  }
  if (!c.types.empty()) {
    s += ", terminal ";
    for (size_t i = 0; i < c.types.size(); ++i) s += (i ? "/" : "") + c.types[i];
  }
  if (c.columns > 0 && c.rows > 0) s += ", window " + std::to_string(c.columns) + "x" + std::to_string(c.rows);
  return s;
}

}  // namespace pc
