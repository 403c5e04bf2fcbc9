// The kit's one waiting loop and the supervision pass that runs while it
// waits.
#include <cstdint>

#include "kit/core/display.h"
#include "kit/core/kit.h"
#include "kit/core/session.h"
#include "kit/core/boardfiles.h"
#include "kit/input/keys.h"
#include "kit/output/output.h"
#include "kit/serial/port.h"
#include "kit/util/util.h"
#include "pc/dos/system.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

namespace {

// The display directory of the caller's language; language 0 or above 5
// falls back to the first directory.
Text DisplayDirectory() {
  int language = DropInfo.Language;
  if (language < 1 || language > 5) language = 1;
  return Text(NodeConfig.DisplayPaths[language - 1]);
}

}  // namespace

char GetKey() {
  int32_t idleMinutes = 0;
  int seenMinute = 0;
  SessionState& s = *Root->Session;
  for (;;) {
    int minute = pc::Now().minute;
    if (minute != seenMinute) {
      ++idleMinutes;
      seenMinute = minute;
      if (idleMinutes > 5) Terminate(0, "User timeout", true);
    }
    CheckTimeLeft();
    if (PortCharReady() && PortCarrier()) {
      char c = PortReadChar();
      s.KeySource = 2;
      return c;
    }
    if (PollSession()) {
      char c = pc::ReadKey();
      s.KeySource = 1;
      return c;
    }
  }
}

bool PollSession() {
  SessionState& s = *Root->Session;
  bool keyWaiting = pc::KeyPressed();
  if (NodeConfig.BaudRate != 0 && !PortCarrier() && !DropInfo.LocalMode && s.CarrierCheck)
    Terminate(0, "Lost carrier", true);
  int minute = pc::Now().minute;
  if (minute != s.LastMinute) {
    if (s.NextEvent.Time == ShortTimeText() && !(s.LastEvent.Time == s.NextEvent.Time)) {
      RunEventAction();
      if (s.ForcedLogoff) {
        ShowFile(DisplayDirectory() + "\\LOGOFF");
        Terminate(0, "Forced logoff", true);
      }
    }
    s.LastMinute = uint16_t(minute);
  }
  if (NodeConfig.BlankerOn && SecondsBetween(s.LastLocalKey, TimeText()) > int32_t(NodeConfig.BlankerSeconds)) {
    s.Blanked = true;
    pc::SetRefresh(false);
  }
  if (keyWaiting) {
    s.LastLocalKey = TimeText();
    if (s.Blanked) {
      pc::SetRefresh(true);
      s.Blanked = false;
    }
  }
  return keyWaiting;
}

void CheckTimeLeft() {
  SessionState& s = *Root->Session;
  DropInfo.SecondsLeft = int32_t(uint32_t(s.TimeAllowed) - uint32_t(SecondsBetween(DropInfo.StartTime, TimeText())));
  if (DropInfo.SecondsLeft < 1 && s.TimeCheck) {
    ShowFilePlain(DisplayDirectory() + "\\NOTIME");
    Terminate(0, "Usertime expired", true);
  }
  if (DropInfo.SecondsLeft < 180 && !s.TimeWarned) {
    PrintLine("");
    PrintLine(GetString(200));
    s.TimeWarned = true;
    Print(s.PromptText + " ");
  }
}
