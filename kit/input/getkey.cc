// The kit's one waiting loop and the supervision pass that runs while it
// waits.
#include "kit/input/getkey.h"

#include <chrono>
#include <csignal>
#include <cstdint>

#include "kit/console/nextevent.h"
#include "kit/console/statusline.h"
#include "kit/core/builtinstrings.h"
#include "kit/core/session.h"
#include "kit/core/shareddropstart.h"
#include "kit/core/strings.h"
#include "kit/input/alerts.h"
#include "kit/input/callerline.h"
#include "kit/input/display.h"
#include "kit/input/eventaction.h"
#include "kit/input/shutdown.h"
#include "kit/input/sysopkeys.h"
#include "kit/output/output.h"
#include "kit/serial/port.h"
#include "kit/util/util.h"
#include "pc/dos/idle.h"
#include "pc/dos/system.h"
#include "pc/keyboard/keyboard.h"
#include "pc/keyboard/scancodes.h"

namespace molvan {

Text LanguageDisplayPath() {
  int language = DropInfo.Language;
  if (language < 1 || language > 5) language = 1;
  return Text(NodeConfig.DisplayPaths[language - 1]);
}

namespace {

// A termination request from the host (SIGTERM, SIGHUP, SIGINT) ends the
// session as supervision ends it: a hang-up signal with a caller on the
// line is the line's loss; anything else is the host stopping the node.
// Exit code 0 and a hang-up, as for the sysop's hang-up.
void EndOnTerminationRequest() {
  const int sig = pc::PendingTerminationRequest();
  if (sig == 0) return;
  const bool remote = int32_t(NodeConfig.BaudRate) != 0 && !DropInfo.LocalMode;
  Terminate(0, sig == SIGHUP && remote ? "Lost carrier" : kStoppedByHost, true);
}

// SecondsLeft as it stands now. A MOLVAN board's time is counted in whole
// clock minutes; another board gives the caller seconds (DOOR.SYS does, to
// the second), and a caller who was given a minute gets the whole minute,
// counted from the session's start to the millisecond.
void CountSecondsLeft(const SessionState& s) {
  const int32_t used = SharedDropSession() ? SharedDropSecondsUsed() : SecondsBetween(DropInfo.StartTime, TimeText());
  // 32-bit arithmetic that wraps, as the kit's DOS arithmetic did.
  DropInfo.SecondsLeft = int32_t(uint32_t(s.TimeAllowed) - uint32_t(used));
}

}  // namespace

char GetKey() {
  int32_t idleMinutes = 0;
  int seenMinute = 0;
  SessionState& s = *Root->Session;
  if (s.CallerCharHeld) {
    s.CallerCharHeld = false;
    s.KeySource = 2;
    return char(s.CallerChar);
  }
  for (;;) {
    const int minute = pc::Now().minute;
    if (minute != seenMinute) {
      ++idleMinutes;
      seenMinute = minute;
      if (idleMinutes > 5) Terminate(0, "User timeout", true);
    }
    CheckTimeLeft();
    // Checked here too, so that a caller who keeps typing cannot hold it off.
    EndOnTerminationRequest();
    if (PortCharReady() && PortCarrier()) {
      const char c = PortReadChar();
      s.KeySource = 2;
      return c;
    }
    if (PollSession()) {
      const char c = pc::ReadKey();
      s.KeySource = 1;
      return c;
    }
  }
}

namespace {

void MinuteCheck(SessionState& s) {
  const int minute = pc::Now().minute;
  if (minute == s.LastMinute) return;
  if (s.NextEvent.Time == ShortTimeText() && !(s.LastEvent.Time == s.NextEvent.Time)) {
    RunEventAction();
    FindNextEvent();
    DrawStatusLine();
    if (s.ForcedLogoff) {
      ShowFile(LanguageDisplayPath() + "\\LOGOFF");
      Terminate(0, "Forced logoff", true);
    }
  }
  s.LastMinute = uint16_t(minute);
}

}  // namespace

bool CallerCharWaiting() {
  return Root->Session->CallerCharHeld || (!DropInfo.LocalMode && PortCharReady() && PortCarrier());
}

bool CallerCharReady() { return Root->Session->CallerCharHeld || PortCharReady(); }

void UngetCallerChar(char c) {
  SessionState& s = *Root->Session;
  s.CallerCharHeld = true;
  s.CallerChar = uint8_t(c);
}

namespace {

// PollSession's pass, given whether a local key waits.
bool SupervisionPass(bool keyWaiting) {
  SessionState& s = *Root->Session;
  if (int32_t(NodeConfig.BaudRate) != 0 && !PortCarrier() && !DropInfo.LocalMode && s.CarrierCheck)
    Terminate(0, "Lost carrier", true);
  EndOnTerminationRequest();
  FollowCallerWindow();
  MinuteCheck(s);
  // Whole clock minutes since the last local key: dark at the first minute
  // change after which more than BlankerSeconds are counted.
  if (NodeConfig.BlankerOn &&
      SecondsBetween(s.LastLocalKey, TimeText()) > int32_t(int16_t(NodeConfig.BlankerSeconds))) {
    s.Blanked = true;
    VideoOff();
  }
  if (DropInfo.LocalMode && PortRingDetect() && NodeConfig.RingAlert) {
    s.StatusPage = 16;
    DrawStatusLine();
    IncomingCallAlert();
  }
  if (keyWaiting) {
    s.LastLocalKey = TimeText();
    if (s.Blanked) {
      VideoOn();
      s.Blanked = false;
    }
  }
  return keyWaiting;
}

}  // namespace

// The chats look here before they take the caller's character: while one
// waits, the look at the keyboard gives up no time, so that a burst of
// typed-ahead text goes as fast as the loop runs.
bool PollSession() { return SupervisionPass(CallerCharWaiting() ? pc::KeyWaiting() : pc::KeyPressed()); }

int GetCallerCharWithin(int ms) {
  using Clock = std::chrono::steady_clock;
  SessionState& s = *Root->Session;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    CheckTimeLeft();
    EndOnTerminationRequest();
    if (PortCharReady() && PortCarrier()) {
      s.KeySource = 2;
      return uint8_t(PortReadChar());
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return -1;
    SupervisionPass(pc::KeyWaiting());
    // The caller's character ends the wait as it arrives.
    pc::IdleWait(int(left));
  }
}

void SuperviseWhileSending() {
  if (!Root || !Root->Session) return;
  SessionState& s = *Root->Session;
  EndOnTerminationRequest();
  if (int32_t(NodeConfig.BaudRate) != 0 && !DropInfo.LocalMode && s.CarrierCheck && !PortCarrier())
    Terminate(0, "Lost carrier", true);
  CountSecondsLeft(s);
  if (DropInfo.SecondsLeft < 1 && s.TimeCheck) Terminate(0, "Usertime expired", true);
  uint8_t ch = 0, scan = 0;
  if (pc::KeyPeek(ch, scan) && ch == 0 && (scan == pc::scan::kAltH || scan == pc::scan::kAltX)) {
    pc::ReadKey();
    pc::ReadKey();
    if (scan == pc::scan::kAltH) SysopHangUp();
    SysopExit();
  }
}

int32_t CountSecondsLeftNow() {
  CountSecondsLeft(*Root->Session);
  return DropInfo.SecondsLeft;
}

void CheckTimeLeft() {
  SessionState& s = *Root->Session;
  CountSecondsLeft(s);
  if (DropInfo.SecondsLeft < 1 && s.TimeCheck) {
    // A board without the NOTIME screen still gets its caller told.
    if (!ShowFilePlain(LanguageDisplayPath() + "\\NOTIME") && SharedDropSession()) {
      PrintLine(Text());
      PrintLine(TimeIsUpText());
    }
    Terminate(0, "Usertime expired", true);
  }
  if (DropInfo.SecondsLeft < 180 && !s.TimeWarned) {
    // Marked before it is printed: printing the warning may wait for a key
    // (a full page, a pause in the text), and that wait checks the time
    // again, which must not warn a second time.
    s.TimeWarned = true;
    PrintLine(Text());
    PrintLine(GetString(200));
    Print(s.PromptText + " ");
  }
}

}  // namespace molvan
