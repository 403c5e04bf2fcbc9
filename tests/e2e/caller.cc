/*
 * Plays the remote caller for a door under test: a loopback TCP peer that speaks telnet through
 * libtelnet, or passes bytes untouched in raw mode, and draws what arrives on a libvterm screen.
 * ReadSome takes bytes off the socket and feeds them to the telnet decoder or straight to OnData,
 * which appends to received_ and writes to the screen. No thread reads in the background, so both
 * advance only while one of the waits is running. Answers go back through Send and SendRaw. Choose
 * the negotiated options before the connection starts, because SetReports discards the telnet
 * state.
 */
#include "tests/e2e/caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include <libtelnet.h>
#include <vterm.h>

#include "pc/video/cp437.h"

namespace e2e {

struct TestCaller::Impl {
  telnet_t* telnet = nullptr;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool raw = false;
  // Set by SetUtf8, or by OnOption once the door offers UTF-8 through CHARSET.
  bool utf8 = false;
  // Skips the wire_ copy and the screen; received_ still grows.
  bool countOnly = false;
  // Looked at only when SetReports or Resize runs, so turning it on does not by itself change the
  // screen.
  bool screenFollows = false;
  std::string cursorAnswer;  // sent for ESC [6n by a caller without a screen
  TestCaller::Reports reports;
  // libtelnet keeps a pointer to this table instead of copying it, so it must stay unchanged as
  // long as the handle made from it lives.
  std::vector<telnet_telopt_t> options;  // with reports: what the client takes part in
};

namespace {

// Each row gives the option, our side's answer and our answer to the door's side. For ECHO the
// caller refuses to echo but lets the door do it. The -1 row ends the table.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
constexpr unsigned char kCharset = 42;
// Runs inside telnet_recv and telnet_send, not later: by the time telnet_recv returns, OnData has
// seen all the decoded data, which ReadSome relies on when it compares sizes.
void OnTelnetEvent(telnet_t*, telnet_event_t* ev, void* user) {
  auto* caller = static_cast<TestCaller*>(user);
  switch (ev->type) {
    case TELNET_EV_DATA: caller->OnData(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND: caller->OnSend(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SUBNEGOTIATION:
      caller->OnOption(ev->type, ev->sub.telopt, ev->sub.buffer, ev->sub.size);
      break;
    case TELNET_EV_TTYPE:
      if (ev->ttype.cmd == TELNET_TTYPE_SEND) caller->OnOption(ev->type, TELNET_TELOPT_TTYPE, nullptr, 0);
      break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_DO:
    case TELNET_EV_DONT: {
      caller->OnOption(ev->type, ev->neg.telopt, nullptr, 0);
      // Rebuilds the three bytes of the command for the negotiation record, since libtelnet hands
      // over only the parsed event. DO for NAWS (31) becomes FF FD 1F.
      char cmd[3] = {char(0xFF), char(ev->type == TELNET_EV_WILL   ? 251
                                        : ev->type == TELNET_EV_WONT ? 252
                                        : ev->type == TELNET_EV_DO   ? 253
                                                                     : 254),
                     char(ev->neg.telopt)};
      caller->OnCommand(cmd, 3);
      break;
    }
    default: break;
  }
}

void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+25A0, for example, becomes E2 96 A0.
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

TestCaller::TestCaller() : impl_(new Impl) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname below learns the number. As the socket already
  // listens here, a door may connect before Accept is called and waits in the backlog.
  addr.sin_port = 0;
  bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listenFd_, 4);
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  impl_->telnet = telnet_init(kOptions, OnTelnetEvent, 0, this);
  impl_->vt = vterm_new(25, 80);
  vterm_set_utf8(impl_->vt, 1);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  vterm_screen_reset(impl_->screen, 1);
  // Bold text in colours 0 to 7 is reported as 8 to 15, so bold yellow (3) reads as 11 in
  // CellColour.
  vterm_state_set_bold_highbright(vterm_obtain_state(impl_->vt), 1);
}

TestCaller::~TestCaller() {
  Close();
  if (listenFd_ >= 0) close(listenFd_);
  telnet_free(impl_->telnet);
  vterm_free(impl_->vt);
  delete impl_;
}

// Here the door dials out and the caller listens; Connect serves the opposite wiring.
std::string TestCaller::Wiring() const { return "connect:127.0.0.1:" + std::to_string(port_); }

bool TestCaller::Accept(int timeoutMs) {
  pollfd p{listenFd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd_ < 0) return false;
  if (impl_->countOnly) {
    int one = 1;
    // Sends small writes at once instead of holding them back for an acknowledgement.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return true;
}

bool TestCaller::Connect(int port, int timeoutMs) {
  Close();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(port));
  for (;;) {
    // Each try needs a fresh socket, because the state of one whose connect failed is unspecified.
    // The deadline is checked after the try, so at least one is made.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      fd_ = s;
      hungUp_ = false;
      return true;
    }
    close(s);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(10000);  // the door is not listening yet
  }
}

// Takes ownership of fd: Close will close it. Clearing hungUp_ matters because ReadSome refuses to
// read while it is set.
void TestCaller::Adopt(int fd) {
  Close();
  fd_ = fd;
  hungUp_ = false;
}

void TestCaller::SetRaw(bool raw) { impl_->raw = raw; }

void TestCaller::SetUtf8(bool utf8) { impl_->utf8 = utf8; }

void TestCaller::SetReports(const Reports& reports) {
  impl_->reports = reports;
  if (impl_->screenFollows && reports.columns > 0 && reports.rows > 0)
    vterm_set_size(impl_->vt, reports.rows, reports.columns);
  // The client reports a window size and a terminal type, and takes part in
  // CHARSET only when it agrees to UTF-8 (otherwise it refuses it, as
  // clients without the option do).
  impl_->options.assign(std::begin(kOptions), std::end(kOptions) - 1);
  // WILL, DONT: the client offers its own side of the option and declines the door's.
  if (reports.columns > 0) impl_->options.push_back({TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT});
  if (!reports.type.empty()) impl_->options.push_back({TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT});
  if (reports.charsetUtf8) impl_->options.push_back({kCharset, TELNET_WILL, TELNET_DO});
  impl_->options.push_back({-1, 0, 0});
  telnet_free(impl_->telnet);
  // A new handle is needed for the new table, and it starts with no memory of options already
  // agreed.
  impl_->telnet = telnet_init(impl_->options.data(), OnTelnetEvent, 0, this);
  // Sends libvterm's own replies to terminal queries back to the door as if the caller had typed
  // them.
  if (reports.answers) {
    vterm_output_set_callback(
        impl_->vt, [](const char* s, size_t len, void* user) { static_cast<TestCaller*>(user)->Send({s, len}); },
        this);
  }
}

void TestCaller::SetCursorAnswer(const std::string& report) { impl_->cursorAnswer = report; }

void TestCaller::SetScreenFollowsWindow(bool follows) { impl_->screenFollows = follows; }

void TestCaller::SetBoldIsBright(bool bright) {
  vterm_state_set_bold_highbright(vterm_obtain_state(impl_->vt), bright ? 1 : 0);
}

void TestCaller::Resize(int columns, int rows) {
  impl_->reports.columns = columns;
  impl_->reports.rows = rows;
  if (impl_->screenFollows && columns > 0 && rows > 0) vterm_set_size(impl_->vt, rows, columns);
  // Width, then height, each as 16 bits with the high byte first: 132 by 50 is 00 84 00 32.
  const char size[4] = {char(columns >> 8), char(columns & 0xFF), char(rows >> 8), char(rows & 0xFF)};
  telnet_subnegotiation(impl_->telnet, TELNET_TELOPT_NAWS, size, sizeof size);
}

void TestCaller::OnOption(int type, int option, const char* data, size_t size) {
  const Reports& r = impl_->reports;
  if (type == TELNET_EV_DO && option == TELNET_TELOPT_NAWS && r.columns > 0) Resize(r.columns, r.rows);
  if (type == TELNET_EV_TTYPE && !r.type.empty()) telnet_ttype_is(impl_->telnet, r.type.c_str());
  if (type == TELNET_EV_SUBNEGOTIATION && option == kCharset && size > 0 && data[0] == 1) {
    // The door's REQUEST: UTF-8 when it is offered.
    if (std::string_view(data, size).find("UTF-8") != std::string_view::npos) {
      // 2 is ACCEPTED, followed by the chosen name: one byte plus five. Data decoded after this
      // point is taken as UTF-8.
      telnet_subnegotiation(impl_->telnet, kCharset, "\x02UTF-8", 6);
      impl_->utf8 = true;
    } else {
      // 3 is REJECTED; the screen goes on with the current character set.
      telnet_subnegotiation(impl_->telnet, kCharset, "\x03", 1);
    }
  }
}

void TestCaller::SetCountOnly(bool countOnly) {
  impl_->countOnly = countOnly;
  // Room for 4 MiB up front, so that appends within it never stop to move the buffer.
  if (countOnly) received_.reserve(4 << 20);
}

// Returns 0 on failure. The probe socket is closed again so that the door can bind the port
// itself.
int TestCaller::FreePort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(s);
  return port;
}

bool TestCaller::ReadSome(int timeoutMs) {
  if (fd_ < 0 || hungUp_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[65536];
  ssize_t n = read(fd_, buf, sizeof buf);
  // End of file and a read error, such as a reset connection, both count as a hang-up.
  if (n <= 0) {
    hungUp_ = true;
    return false;
  }
  // Taken before decoding, so that the time spent on parsing and drawing is not counted. A read
  // that held only negotiation leaves lastDataAt_ alone.
  const auto at = std::chrono::steady_clock::now();
  const size_t before = received_.size();
  if (!impl_->countOnly) wire_.append(buf, size_t(n));
  if (impl_->raw) OnData(buf, size_t(n));
  else telnet_recv(impl_->telnet, buf, size_t(n));
  if (received_.size() != before) lastDataAt_ = at;
  return true;
}

bool TestCaller::WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count());
    // One last look at the condition, since time may have run out after the check above.
    if (left <= 0 || hungUp_) return pred();
    ReadSome(left);
  }
  return true;
}

// Rows are joined by newlines, so text that wraps on the screen is not found.
bool TestCaller::WaitForText(const std::string& utf8, int timeoutMs) {
  return WaitFor([&] { return Screen().find(utf8) != std::string::npos; }, timeoutMs);
}

bool TestCaller::WaitForReceived(std::string_view text, size_t from, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t searched = from;
  for (;;) {
    if (received_.size() >= searched + text.size()) {
      if (received_.find(text, searched) != std::string::npos) return true;
      // Resumes at the first place where a match could still be incomplete. With 100 bytes
      // received and a text of 5, starts up to 95 are ruled out and the next search begins at 96.
      searched = received_.size() - text.size() + 1;
    }
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count());
    if (left <= 0 || hungUp_) return false;
    ReadSome(left);
  }
}

bool TestCaller::WaitForHangUp(int timeoutMs) {
  return WaitFor([&] { return hungUp_; }, timeoutMs);
}

// telnet_send doubles any FF byte and hands the result to OnSend, which ends in SendRaw.
void TestCaller::Send(std::string_view bytes) {
  if (impl_->raw) SendRaw(bytes);
  else telnet_send(impl_->telnet, bytes.data(), bytes.size());
}

void TestCaller::SendRaw(std::string_view bytes) {
  // A door that has hung up must not take the test down with SIGPIPE.
  if (fd_ >= 0) (void)!send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Leaves hungUp_ as it is; Connect and Adopt clear it for the next line.
void TestCaller::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TestCaller::Reset() {
  if (fd_ >= 0) {
    // Lingering for zero seconds makes close send a reset instead of an orderly end.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  Close();
}

void TestCaller::OnData(const char* data, size_t size) {
  received_.append(data, size);
  if (!impl_->cursorAnswer.empty() && std::string_view(data, size).find("\x1b[6n") != std::string_view::npos) {
    Send(impl_->cursorAnswer);
  }
  // Comes after the cursor answer, so a caller without a screen still replies to the query.
  if (impl_->countOnly) return;
  if (impl_->utf8) {
    vterm_input_write(impl_->vt, data, size);
    return;
  }
  std::string utf8;
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = uint8_t(data[i]);
    // ASCII passes unchanged, which keeps escape sequences whole for libvterm.
    if (b < 0x80) utf8 += char(b);
    else utf8 += pc::Cp437Glyph(b);
  }
  vterm_input_write(impl_->vt, utf8.data(), utf8.size());
}

void TestCaller::OnSend(const char* data, size_t size) { SendRaw(std::string_view(data, size)); }

void TestCaller::OnCommand(const char* data, size_t size) { negotiation_.append(data, size); }

std::string TestCaller::Row(int r) const {
  int rows = 0, columns = 0;
  vterm_get_size(impl_->vt, &rows, &columns);
  std::string out;
  for (int c = 0; c < columns; ++c) {
    VTermScreenCell cell;
    VTermPos pos{r - 1, c};
    vterm_screen_get_cell(impl_->screen, pos, &cell);
    // A cell never written holds 0 and is read as a blank; blanks at the row's end are then cut.
    AppendUtf8(cell.chars[0] ? cell.chars[0] : ' ', out);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string TestCaller::Screen() const {
  int rows = 0, columns = 0;
  vterm_get_size(impl_->vt, &rows, &columns);
  std::string s;
  for (int r = 1; r <= rows; ++r) s += Row(r) + "\n";
  return s;
}

void TestCaller::CellColour(int r, int c, int& fg, int& bg) const {
  VTermScreenCell cell;
  VTermPos pos{r - 1, c - 1};
  vterm_screen_get_cell(impl_->screen, pos, &cell);
  // Gives the palette index, -1 for the terminal's default colour and -2 for a direct RGB colour.
  auto index = [&](const VTermColor& col, bool isFg) {
    if (isFg ? VTERM_COLOR_IS_DEFAULT_FG(&col) : VTERM_COLOR_IS_DEFAULT_BG(&col)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&col)) return int(col.indexed.idx);
    return -2;
  };
  fg = index(cell.fg, true);
  bg = index(cell.bg, false);
}

}  // namespace e2e
