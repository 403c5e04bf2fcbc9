// What the line learnt of the caller's terminal: the encoding it speaks to
// the caller and how that was chosen, the terminal names a telnet client
// reports (TTYPE, RFC 1091) and the window size, which follows every
// resize: as the telnet client reports it (NAWS, RFC 1073), or on a stdio
// or tty: line that is a terminal (an ssh caller's pty, a board's pty) the
// terminal's own size, read at the start and on every SIGWINCH. A caller
// that reports nothing leaves the names empty and the size 0.
//
// The encoding is code page 437 unless the wiring forces UTF-8 ("utf8"),
// a telnet client agrees to UTF-8 through CHARSET (RFC 2066; at any time,
// from then on both ways), or the cursor test before the session found a
// UTF-8 terminal.
//
// Fitting the terminal (the default; not with "nodetect", "utf8" or
// "cp437"), before the session starts:
//   1. Over telnet, the line waits for the client's answers to its
//      questions (NAWS, TTYPE, CHARSET): until all are answered, at most
//      0.5 s; a client that has answered nothing after 0.25 s, or that
//      sends data without a telnet command, speaks no telnet. A CHARSET
//      choice settles the encoding: no cursor test follows.
//   2. Otherwise the cursor test: a carriage return, the letter é in UTF-8
//      and ESC [6n. A UTF-8 terminal has moved one column, others two. It
//      ends at the report (and the telnet answers), at a CHARSET choice,
//      or one second after the start; no report leaves code page 437.
//   3. The row is wiped: carriage return and ESC [K (after no report also
//      eight blanks and a carriage return, for a terminal without ANSI).
//      A report that comes late (a line-mode client sends it with the next
//      line) is taken out of the input for 30 s.
// With a fixed encoding and naws, a telnet line still waits as in step 1,
// so that the first page has the window's length. A termination request
// from the host (pc/dos/system.h) ends the fitting at once, code page 437.
//
// A terminal of today (UTF-8 spoken, or a TTYPE name of the xterm, VTE,
// PuTTY or tmux families) gets bright foreground colours with their own
// codes as well (brightcolours.h). Safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace pc {

struct Line;

enum class EncodingChoice {
  Default,   // code page 437: nothing said otherwise
  Wiring,    // the wiring's utf8 or cp437
  Charset,   // the telnet client chose through CHARSET
  Detected,  // detect: the cursor's move over the test character
};

struct CallerTerminal {
  bool utf8 = false;
  EncodingChoice choice = EncodingChoice::Default;
  std::vector<std::string> types;  // TTYPE names, in the order reported
  int columns = 0;                 // NAWS; 0 when not reported
  int rows = 0;
  unsigned windowReports = 0;      // reports so far: each resize adds one
  bool followWindow = false;       // the wiring's naws option
  bool modern = false;             // bright colours go with their own codes too
};
CallerTerminal LineTerminal(Line* line);

// The window size alone (as in CallerTerminal), for a caller that asks
// often: no copies of the names.
struct CallerWindow {
  int columns = 0;
  int rows = 0;
  unsigned reports = 0;
  bool follow = false;
};
CallerWindow LineWindow(Line* line);
// The number of window reports so far (as CallerWindow's), without taking
// the line's lock: for a caller that looks on every pass of a wait.
unsigned LineWindowReports(Line* line);

// For the sysop: "UTF-8 (telnet CHARSET), terminal XTERM-256COLOR, window
// 80x24": the encoding and how it was chosen, then what is known.
std::string DescribeTerminal(const CallerTerminal& terminal);

}  // namespace pc
