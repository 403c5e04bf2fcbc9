// A test caller: the far end of a telnet line, with a real terminal
// emulator (libvterm, 80x25) for a screen.
//
// The caller listens on 127.0.0.1; a door wired with Wiring() dials it when
// it opens the port. What the door sends is stripped of the telnet protocol
// (libtelnet), kept byte for byte, turned from code page 437 into UTF-8
// and fed to the emulator, so a test reads the caller's screen as a person
// would see it. Keys typed with Send go to the door as telnet data.
//
// The same caller can also be the one who dials (Connect, for a door wired
// listen:), or take a socket the door shares (Adopt, for fd: and stdio),
// with a line that carries no telnet (SetRaw) or a terminal that speaks
// UTF-8 (SetUtf8). The benchmarks use it counting only (SetCountOnly): the
// bytes are kept and timed but no screen is kept, so the caller costs little.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace e2e {

class TestCaller {
 public:
  TestCaller();
  ~TestCaller();
  TestCaller(const TestCaller&) = delete;
  TestCaller& operator=(const TestCaller&) = delete;

  int port() const { return port_; }
  // The MOLVAN_COM<n> value that makes a door dial this caller.
  std::string Wiring() const;

  // Waits until the door has connected.
  bool Accept(int timeoutMs = 10000);
  // Dials a door that listens on 127.0.0.1:port, trying again while nobody
  // answers yet; true when connected within the time.
  bool Connect(int port, int timeoutMs = 10000);
  // Takes a connected socket (the caller's end of one the door inherited)
  // as the line; the caller closes it.
  void Adopt(int fd);
  // The line carries no telnet (a raw wiring, stdio): every byte that
  // arrives is data, and Send writes bytes as they are. Set before reading.
  void SetRaw(bool raw);
  // The caller's terminal speaks UTF-8: what arrives goes to the screen as
  // it is instead of being read as code page 437.
  void SetUtf8(bool utf8);
  // What the caller's terminal and telnet client tell the door: the
  // emulator's answers (the cursor position report) go back to it; the
  // client agrees to UTF-8 when the door offers CHARSET (and its screen
  // then reads UTF-8); it reports a terminal type and a window size when
  // asked (0 columns: it refuses NAWS). Set before reading.
  struct Reports {
    bool answers = false;
    bool charsetUtf8 = false;
    std::string type;
    int columns = 0;
    int rows = 0;
  };
  void SetReports(const Reports& reports);
  // A new window size, reported at once (NAWS), as a resize does.
  void Resize(int columns, int rows);
  // The screen takes the size of the window the client reports (at once,
  // and on every Resize) instead of staying 80x25. Set before SetReports.
  void SetScreenFollowsWindow(bool follows);
  // Whether the screen draws a bold colour as its bright half (xterm's way,
  // the default) or as bold in the same colour (VTE's way), where only the
  // bright colours' own codes (90 to 97) give a bright colour.
  void SetBoldIsBright(bool bright);
  // For a caller without a screen (SetCountOnly): the report its terminal
  // gives when the door asks where the cursor is (ESC [6n), sent as is.
  void SetCursorAnswer(const std::string& report);
  // Only keeps the data bytes (Received, LastDataAt): no screen, no Wire(),
  // and no delayed acknowledgements on the line it accepts. Set before
  // Accept.
  void SetCountOnly(bool countOnly);
  // A TCP port on 127.0.0.1 that nothing listens on now, for a door wired
  // listen:127.0.0.1:<port>.
  static int FreePort();
  // Reads from the line until pred() holds, the door hangs up, or the time
  // is over; returns pred().
  bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000);
  // Waits until the text stands somewhere on the screen.
  bool WaitForText(const std::string& utf8, int timeoutMs = 10000);
  // Reads until `text` stands in what was received from offset `from` on;
  // true when it does within the time. Searches only what is new each read.
  bool WaitForReceived(std::string_view text, size_t from, int timeoutMs);
  // Reads until the door hangs up; true when it did within the time.
  bool WaitForHangUp(int timeoutMs = 10000);
  // Reads what has arrived, waiting up to timeoutMs for it; false after
  // the time or when the door hung up.
  bool ReadSome(int timeoutMs);

  // Sends bytes to the door as telnet data (0xFF doubled).
  void Send(std::string_view bytes);
  // Sends bytes exactly as given, telnet commands included.
  void SendRaw(std::string_view bytes);
  // Hangs up from the caller's side.
  void Close();
  // Hangs up by resetting the connection (no orderly close).
  void Reset();

  // Row r (1 to 25, or the window's rows) of the caller's screen, UTF-8,
  // trailing blanks removed.
  std::string Row(int r) const;
  // The whole screen, rows joined with "\n".
  std::string Screen() const;
  // Foreground and background colour index (0-15, -1 for the default) at
  // row r, column c (both from 1).
  void CellColour(int r, int c, int& fg, int& bg) const;
  // Every data byte received so far, as the door sent it (code page 437).
  const std::string& Received() const { return received_; }
  // The telnet commands the door sent (IAC sequences), as received.
  const std::string& Negotiation() const { return negotiation_; }
  // Every byte that came off the line, telnet protocol included.
  const std::string& Wire() const { return wire_; }
  bool HungUp() const { return hungUp_; }
  // When the last read that brought data bytes returned.
  std::chrono::steady_clock::time_point LastDataAt() const { return lastDataAt_; }

  // Internal: called by the telnet event handler.
  void OnData(const char* data, size_t size);
  void OnSend(const char* data, size_t size);
  void OnCommand(const char* data, size_t size);
  void OnOption(int type, int option, const char* data, size_t size);

 private:
  int listenFd_ = -1;
  int fd_ = -1;
  int port_ = 0;
  bool hungUp_ = false;
  std::string received_;
  std::string negotiation_;
  std::string wire_;
  std::chrono::steady_clock::time_point lastDataAt_{};
  struct Impl;
  Impl* impl_;
};

}  // namespace e2e
