// The line's telnet protocol and UTF-8 conversion: what a caller's client
// sends, in arbitrary pieces, decoded into the bytes the serial port
// receives, and what the port sends, encoded for the host.
//
// The line runs over a back end of this target's own that hands the
// pieces over and keeps what is sent. Input: a flags byte (bit 0 telnet,
// else raw; bit 1 the utf8 option), then steps: a kind byte and a piece
// (a length byte and its bytes). Kind 0: the client sends the piece;
// kind 1: the port writes it; kind 2: the port takes what has arrived.
//
// Checked: without UTF-8, what the port writes reaches the host as it is,
// with each 0xFF doubled under telnet; while the client has sent no IAC
// (0xFF), the port receives exactly what the client sent, less the LF or
// NUL after each CR and with UTF-8 typed at a code page 437 line made code
// page 437; and what the port wrote, received by a second line of the same
// kind, comes out as written (with the same two rules), UTF-8 or not. A
// UTF-8 sequence begun at the end stays held: the line's wait for its rest
// is made longer than any run.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "fuzz/support.h"
#include "pc/line/internal.h"

namespace {

using fuzz::Check;

struct FuzzTransport : pc::Transport {
  explicit FuzzTransport(bool telnet) : telnet(telnet) {}
  bool telnet;
  std::deque<std::string> incoming;
  std::string sent;

  bool Connect(std::string&) override { return true; }
  int ReadFd() const override { return -1; }
  int WriteFd() const override { return -1; }
  long Read(uint8_t* buffer, size_t size) override {
    if (incoming.empty()) return 0;
    std::string& s = incoming.front();
    size_t n = s.size() < size ? s.size() : size;
    s.copy(reinterpret_cast<char*>(buffer), n);
    s.erase(0, n);
    if (s.empty()) incoming.pop_front();
    return long(n);
  }
  long Send(const uint8_t* buffer, size_t size) override {
    sent.append(reinterpret_cast<const char*>(buffer), size);
    return long(size);
  }
  pc::ModemLines Modem(bool connected) override {
    pc::ModemLines m;
    m.carrier = m.dsr = m.cts = connected;
    return m;
  }
  bool SetDtr(bool) override { return false; }
  void Close() override {}
  bool SpeaksTelnet() const override { return telnet; }
};

struct TestLine {
  pc::Line* line;
  FuzzTransport* transport;
  TestLine(bool telnet, bool utf8) {
    pc::Wiring w;
    w.kind = "fd";
    w.raw = !telnet;
    w.utf8 = utf8;
    w.detect = false;
    auto t = std::make_unique<FuzzTransport>(telnet);
    transport = t.get();
    line = pc::NewLine(1, w, std::move(t));
    Check(pc::LineConnect(line), "the line connects");
  }
  ~TestLine() {
    pc::CloseLine(line);
    if (line->telnet) telnet_free(line->telnet);
    delete line;
  }
  void Receive(std::string_view piece) {
    if (piece.empty()) return;
    transport->incoming.emplace_back(piece);
    pc::LinePoll(line);
  }
  std::string TakeAll() {
    std::string got;
    for (int b; (b = pc::LineTake(line)) >= 0;) got += char(b);
    return got;
  }
};

// What a line makes of the data bytes a caller sends: Enter is one CR (the
// LF or NUL after a CR is dropped), and on a code page 437 line UTF-8
// typed there becomes code page 437.
struct CallerBytes {
  explicit CallerBytes(bool utf8) : cp437(!utf8) {}
  bool cp437;
  bool afterCr = false;
  pc::codec::Cp437Typing typing;
  void Append(std::string_view s, std::string& out) {
    for (char c : s) {
      const bool drop = afterCr && (c == '\n' || c == '\0');
      afterCr = c == '\r';
      if (drop) continue;
      if (cp437) pc::codec::Cp437TypedFeed(typing, uint8_t(c), out);
      else out += c;
    }
  }
};

std::string Doubled(std::string_view s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (uint8_t(c) == 0xFF) out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const bool telnet = flags & 1;
  const bool utf8 = flags & 2;
  pc::SetLineStepping(true);
  pc::gTypedHoldMs = 3600 * 1000;
  TestLine a(telnet, utf8);
  a.transport->sent.clear();  // the opening negotiation

  bool clean = true;  // the client has sent no IAC so far
  CallerBytes fromClient(utf8);
  std::string expected;  // what the port should have received, while clean
  std::string received;
  std::string written;   // everything the port wrote
  std::string wire;      // what that became on the host
  bool switched = false; // the encoding changed on the way

  while (in.Left() > 0) {
    const uint8_t kind = in.Byte() % 3;
    std::string_view piece = in.Piece();
    switch (kind) {
      case 0:
        if (piece.find('\xFF') != std::string_view::npos) clean = false;
        fromClient.Append(piece, expected);
        a.Receive(piece);
        a.transport->sent.clear();  // replies to the client's commands
        break;
      case 1: {
        a.transport->sent.clear();
        pc::LineWrite(a.line, piece);
        pc::LineFlush(a.line);
        // The client may have agreed to UTF-8 through CHARSET meanwhile.
        const bool nowUtf8 = pc::LineTerminal(a.line).utf8;
        if (nowUtf8 != utf8) switched = true;
        if (!nowUtf8) Check(a.transport->sent == (telnet ? Doubled(piece) : std::string(piece)),
                            "what the port writes reaches the host as it is");
        written += piece;
        wire += a.transport->sent;
        break;
      }
      case 2:
        received += a.TakeAll();
        break;
    }
  }
  received += a.TakeAll();
  if (clean && !utf8) Check(received == expected, "the port receives what the client sent");

  // What the port wrote, through a second line of the same kind (which
  // decodes it as the first line encoded it, while that stayed the same).
  if (switched || pc::LineTerminal(a.line).utf8 != utf8) return 0;
  TestLine b(telnet, utf8);
  b.Receive(wire);
  std::string back;
  CallerBytes(utf8).Append(written, back);
  Check(b.TakeAll() == back, "what the port writes comes back as written");
  return 0;
}
