// One key inside line chat, with the sysop keys that stay available there.
#include "kit/input/chatkey.h"

#include <cstdint>

#include "kit/console/statusline.h"
#include "kit/core/session.h"
#include "kit/input/callerkeys.h"
#include "kit/input/getkey.h"
#include "kit/input/sysop.h"
#include "kit/input/sysopkeys.h"
#include "kit/input/viewfile.h"
#include "pc/keyboard/keyboard.h"
#include "pc/keyboard/scancodes.h"

namespace molvan {

namespace {

using enum AfterKey;
using namespace pc::scan;

// Each row gives the first and last scan code it covers, the action and what follows it. Alt-1 to
// Alt-0 share one row, so the action is handed the scan code to tell which key was pressed.
constexpr SysopKey kChatKeys[] = {
    {kF1, kF1, NoAction, EndsChat},
    {kF10, kF10, Plain<ToggleStatusLine>, ReturnsZero},
    {kAltA, kAltA, Plain<ToggleGraphics>, ReturnsZero},
    {kAltC, kAltC, Plain<ToggleFlagC>, ReturnsZero},
    {kAltF, kAltF, Plain<ToggleFlagF>, ReturnsZero},
    {kAltS, kAltS, Plain<ToggleFlagS>, ReturnsZero},
    {kAltH, kAltH, Plain<SysopHangUp>, EndsProgram},
    {kAltL, kAltL, Plain<LockOut>, ReturnsZero},  // ends the session when UserSession is set
    {kAltQ, kAltQ, Plain<ToggleCapture>, ReturnsZero},
    {kAlt1, kAlt0, SelectStatusPage, ReturnsZero},
    {kAltV, kAltV, Plain<ViewLocalFile>, ReturnsZero},
    {kPgUp, kPgUp, Plain<AddTime>, ReturnsZero},
    {kPgDn, kPgDn, Plain<TakeTime>, ReturnsZero},
    {kAltX, kAltX, Plain<SysopExit>, EndsProgram},
    {kShiftF1, kCtrlF10, PrintSysopMacro, ReturnsZero},
};

}  // namespace

char ChatKey() {
  SessionState& s = *Root->Session;
  // Restarted at each key so that no page-end prompt comes up mid-chat and takes the caller's
  // typing.
  s.LineCount = 1;
  const char c = GetKey();
  if (s.KeySource == 2 && c == 27) return CallerEscapeKey();
  // The sysop's own ESC leaves here as 27, the same value F1 gives below.
  if (s.KeySource != 1 || c != 0) return c;
  // The second half of the extended key must be taken even if no row matches: left waiting, F10's
  // code 68 would be read next as a typed "D".
  const uint8_t scan = uint8_t(pc::ReadKey());
  char result = 0;
  if (const SysopKey* key = FindSysopKey(kChatKeys, scan)) {
    key->action(scan);
    if (key->then == EndsChat) result = 27;
  }
  DrawStatusLine();
  return result;
}

}  // namespace molvan
