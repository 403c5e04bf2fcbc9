// What the line learnt of the caller's terminal: the encoding it speaks to
// the caller and how that was chosen, the terminal names a telnet client
// reports (TTYPE, RFC 1091) and the window size it reports (NAWS, RFC
// 1073), which follows every resize. A caller that reports nothing leaves
// the names empty and the size 0.
//
// The encoding is code page 437 unless the wiring forces UTF-8 ("utf8"),
// a telnet client agrees to UTF-8 through CHARSET (RFC 2066; at any time,
// from then on both ways), or "detect" found a UTF-8 terminal before the
// session started. Safe from any thread.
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
  unsigned windowReports = 0;      // NAWS reports so far: each resize adds one
  bool followWindow = false;       // the wiring's naws option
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
