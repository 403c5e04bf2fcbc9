// Inside pc/line: what the line record keeps of the caller's terminal
// (terminal.h), the state of the telnet options that report it, and the
// detection's cursor report. Guarded by the line's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "pc/line/brightcolours.h"
#include "pc/line/terminal.h"

namespace pc {

struct TerminalState {
  bool utf8 = false;         // spoken both ways now
  EncodingChoice choice = EncodingChoice::Default;
  bool forced = false;       // the wiring's utf8 or cp437: no CHARSET, no detection

  bool negotiating = false;  // the caller has sent a telnet command
  bool asked = false;        // NAWS, TTYPE and CHARSET asked of it
  bool sendTtype = false;    // the next name is to be asked for
  bool ttypeAsked = false;   // a name is asked for and has not come
  bool typesDone = false;
  std::vector<std::string> types;
  bool requestWanted = false;  // the caller agreed: our CHARSET REQUEST is due
  bool requestSent = false;
  bool charsetSettled = false;  // accepted, rejected or refused
  // Where the caller's bytes stand in the protocol, to see it refuse what
  // the line asked for (the protocol library makes no event of that).
  enum class Scan { Data, Iac, Option, Refusal, Wont, Sub, SubIac } scan = Scan::Data;

  bool nawsRefused = false;  // the caller will report no window

  int columns = 0;
  int rows = 0;
  std::atomic<unsigned> windowReports{0};  // also read without the lock
  bool followsTerminal = false;  // a terminal line: the window is the terminal's size
  unsigned windowSignals = 0;    // window-change signals taken into account

  // A terminal of today (UTF-8 spoken, or a type of the xterm, VTE, PuTTY
  // or tmux families): bright colours go with their own codes too.
  bool modern = false;
  BrightColours bright;

  // A cursor report still expected after the detection's wait: taken out
  // of the input when it comes late, until this time.
  bool reportExpected = false;
  std::chrono::steady_clock::time_point reportUntil;
};

}  // namespace pc
