#include "kit/input/shutdown.h"

#include <string>

#include "kit/core/log.h"
#include "kit/core/messages.h"
#include "kit/core/nodestatus.h"
#include "kit/core/session.h"
#include "kit/serial/port.h"
#include "kit/serial/sendwait.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/system.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

constexpr const char kBullet[] = "\xFE ";

Text ExitCodeMessage(uint8_t code) {
  Text n = IntToText(code, 0);
  switch (code) {
    case 2: return kBullet + Text("BBS closed with error: (") + n + ") file not found.";
    case 3: return kBullet + Text("BBS closed with error: (") + n + ") path not found.";
    case 5: return kBullet + Text("BBS closed with error: (") + n + ") access denied.";
    case 11: return kBullet + Text("Stringtable STRSx.x invalid! ");
    case 12: return kBullet + Text("Use CONV.EXE to convert STR.TXT to STRSx.x !");
    case 13: return kBullet + Text("Error creating directory! ");
    default: return kBullet + Text("BBS closed with error: ") + n;
  }
}

// Terminate's close: errors of the capture file cannot stop the end of a
// session that is already ending.
void CloseCapture() {
  if (DropInfo.CaptureOn && CaptureFile.isOpen()) pc::TextClose(CaptureFile);
}

// KitDone's close: the rest of the transcript is written here, and a write
// or close that fails is an unguarded I/O error like any other capture
// write, so a full disk is not reported as a normal end.
void CloseCaptureChecked() {
  if (!DropInfo.CaptureOn || !CaptureFile.isOpen()) return;
  std::string name = CaptureFile.dosName;
  pc::IoCheck(pc::TextClose(CaptureFile), name);
}

// The caller's terminal goes back to the board in its own colours, not
// in the door's last ones (the board's next screen would take them on).
void ResetCallerAttributes() {
  if (DropInfo.LocalMode || NodeConfig.BaudRate == 0 || UpperCase(DropInfo.Graphics) != "ANS") return;
  PortSendString("\x1b[0m");
}

SessionEndHook endHook = nullptr;
bool endHookRan = false;

// The hook once per session; a session that starts again (the tests')
// gets it again.
void RunEndHook(uint8_t exitCode, const Text& reason, bool doorEnded) {
  if (!endHook || endHookRan || !Root) return;
  endHookRan = true;
  endHook(exitCode, reason, doorEnded);
}

}  // namespace

void SetSessionEndHook(SessionEndHook hook) {
  endHook = hook;
  endHookRan = false;
}

void KitDone() {
  RunEndHook(0, Text(), true);
  // After what the door's end hook said.
  ResetCallerAttributes();
  CloseCaptureChecked();
  ReleaseSessionObjects();
  PortClose();
}

void DoorEnd() {
  pc::BeginOrderlyEnd();
  KitDone();
  pc::Exit(0);
}

void Terminate(uint8_t exitCode, const Text& reason, bool hangUp) {
  // A board may send its hang-up signal again while the end runs (once the
  // caller's socket closes): it is taken as asked for, and the end runs on.
  pc::BeginOrderlyEnd();
  uint8_t code = exitCode == 27 ? 0 : exitCode;
  // The goodbye text and the closing output wait a few seconds at most for
  // a caller who reads nothing; then the line is dropped.
  SendWaitClosing();
  RunEndHook(exitCode, reason, false);
  SessionState* s = Root ? Root->Session : nullptr;
  bool keepLine = s && s->KeepLine;

  if (code == 0 && s && s->UserSession) WriteLog("BBS Closed (" + reason + ")");
  WriteNodeStatus(0, Text());

  if (NodeConfig.BaudRate != 0) {
    ResetCallerAttributes();
    if ((hangUp || code == 99) && !keepLine) {
      PortSendString((NodeConfig.HangupText + "\r\r").view());
      PortHangUp();
    } else if (code == 100) {
      code = 0;  // back to the board with the caller still on the line
    } else if (!keepLine) {
      PortHangUp();
    }
    if (code == 99) {
      PortSendString((NodeConfig.OffHookCommand + "\r").view());
      code = 0;
    }
  }

  pc::TextMode(pc::kModeCO80);
  pc::LocalMessageLine(ClosingBanner().view());
  pc::LocalMessageLine(MessageRule().view());
  pc::LocalMessageLine("\xFE Closing Comport.");

  PortFlush();
  PortClose();
  CloseCapture();
  ReleaseSessionObjects();
  // The host keeps no Ctrl-Break or Ctrl-C handlers of the kit's own to put back.

  if (!reason.empty()) pc::LocalMessageLine((kBullet + reason).view());
  if (code != 0) pc::LocalMessageLine(ExitCodeMessage(code).view());
  pc::Exit(exitCode);
}

}  // namespace molvan
