/*
 * Carries out the sysop's key actions by changing the shared session and drop settings, then
 * redrawing the status line where it shows them. Time changes pass through CheckTimeLeft first. A
 * lockout, a failed capture file or the time check may end the program, so callers cannot count on
 * a return.
 */
#include "kit/input/sysop.h"

#include "kit/console/statusline.h"
#include "kit/core/appendorcreate.h"
#include "kit/core/session.h"
#include "kit/input/blacklist.h"
#include "kit/input/getkey.h"
#include "kit/input/shutdown.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/video/console.h"

namespace molvan {

// Cursor rows count from the top of the output window, which moves by two: window row 5 under the
// status line is row 7 without it.
void ToggleStatusLine() {
  SessionState& s = *Root->Session;
  int x = pc::WhereX();
  int y = pc::WhereY();
  if (DropInfo.StatusLineOn) {
    DropInfo.StatusLineOn = 0;
    s.LineCount = 0;
    ClearStatusRows();
    pc::GotoXY(x, y + 2);
  } else {
    DropInfo.StatusLineOn = 1;
    s.LineCount = 2;
    DrawStatusLine();
    pc::GotoXY(x, y - 2);
  }
}

void ToggleGraphics() {
  DropInfo.Graphics = UpperCase(DropInfo.Graphics) == "ANS" ? "ASC" : "ANS";
}

void ToggleCapture() {
  DropInfo.CaptureOn = !DropInfo.CaptureOn;
  if (DropInfo.CaptureOn) {
    FileOpenMode = kModeReadWriteShared;
    Text name = NodeConfig.CapturePath + "\\MOLCAP." + IntToText(DropInfo.DropNode, 0);
    pc::IoCheck(AppendOrCreate(CaptureFile, name), name.view());
  } else {
    pc::IoCheck(pc::TextClose(CaptureFile), CaptureFile.dosName);
  }
}

void InformationPageStep() {
  SessionState& s = *Root->Session;
  if (s.InfoPageCounter <= 5) {
    s.StatusPage = uint8_t(s.InfoPageCounter + 17);
  } else {
    // The increment below still runs, so the next page is 18, not 17.
    s.InfoPageCounter = 0;
    s.StatusPage = 1;
  }
  DrawStatusLine();
  ++s.InfoPageCounter;
}

void AddTime() {
  SessionState& s = *Root->Session;
  // Tested before adding: 2147483347 + 300 is exactly the maximum.
  if (s.TimeAllowed > 2147483347) s.TimeAllowed = 2147483647;
  else s.TimeAllowed += 300;
  CheckTimeLeft();
  DrawStatusLine();
}

void TakeTime() {
  SessionState& s = *Root->Session;
  s.TimeAllowed = int32_t(uint32_t(s.TimeAllowed) - 300u);
  CheckTimeLeft();
  DrawStatusLine();
}

void LockOut() {
  if (!Root->Session->UserSession) return;
  // Must come first, since Terminate never returns.
  AddToBlacklist(NodeConfig, DropInfo);
  Terminate(0, "User lockout.", true);
}

}  // namespace molvan
