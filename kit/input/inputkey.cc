// The key read behind every prompt of the kit, with the sysop's keys.
#include "kit/input/inputkey.h"

#include <cstdint>

#include "kit/console/screen.h"
#include "kit/console/statusline.h"
#include "kit/core/session.h"
#include "kit/input/callerkeys.h"
#include "kit/input/getkey.h"
#include "kit/input/linechat.h"
#include "kit/input/splitchat.h"
#include "kit/input/sysop.h"
#include "kit/input/sysopkeys.h"
#include "kit/input/viewfile.h"
#include "kit/output/output.h"
#include "kit/util/util.h"
#include "pc/keyboard/keyboard.h"
#include "pc/keyboard/scancodes.h"

namespace molvan {

namespace {

void SetUpFlags() { ArrowFlags |= kArrowUp; }
void SetDownFlags() { ArrowFlags |= kArrowDown; }
void SetLeftFlags() { ArrowFlags |= kArrowLeft; }
void SetRightFlags() { ArrowFlags |= kArrowRight; }

// The two line chats differ only in the kind they pass, which picks the display file shown at the
// start. The wrappers bind it because the table's Plain rows take functions without arguments.
void LineChatStar() { LineChat(1); }
void LineChatSta1() { LineChat(2); }

void ToggleSkipDisplays() {
  SessionState& s = *Root->Session;
  s.SkipDisplays = !s.SkipDisplays;
  DrawStatusLine();
}

using enum AfterKey;
using namespace pc::scan;

// Each row gives a first and last scan code, an action and what GetInputKey does afterwards. The
// action is handed the scan code, so one row can serve a span of keys, as the last two do.
constexpr SysopKey kInputKeys[] = {
    {kUp, kUp, Plain<SetUpFlags>, ReturnsZero},
    {kDown, kDown, Plain<SetDownFlags>, ReturnsZero},
    {kLeft, kLeft, Plain<SetLeftFlags>, ReturnsZero},
    {kRight, kRight, Plain<SetRightFlags>, ReturnsZero},
    {kF1, kF1, Plain<LineChatStar>, ReturnsEnter},
    {kF2, kF2, Plain<LineChatSta1>, ReturnsEnter},
    {kF3, kF3, Plain<SplitChat>, ReturnsEnter},
    {kF10, kF10, Plain<ToggleStatusLine>, Waits},
    {kAltA, kAltA, Plain<ToggleGraphics>, Waits},
    {kAltI, kAltI, Plain<InformationPageStep>, Waits},
    {kAltM, kAltM, Plain<ToggleScreenRows>, Waits},
    {kAltC, kAltC, Plain<ToggleFlagC>, Waits},
    {kF7, kF7, Plain<ToggleFlagC>, Waits},
    {kAltV, kAltV, Plain<ViewLocalFile>, ReturnsZero},
    {kPgUp, kPgUp, Plain<AddTime>, ReturnsZero},
    {kPgDn, kPgDn, Plain<TakeTime>, ReturnsZero},
    {kAltF, kAltF, Plain<ToggleFlagF>, Waits},
    {kAltG, kAltG, Plain<ToggleSkipDisplays>, Waits},
    {kAltH, kAltH, Plain<SysopHangUp>, EndsProgram},
    {kAltX, kAltX, Plain<SysopExit>, EndsProgram},
    {kAltL, kAltL, Plain<LockOut>, ReturnsZero},  // ends the session when UserSession is set
    {kAltQ, kAltQ, Plain<ToggleCapture>, Waits},
    {kShiftF1, kCtrlF10, PrintSysopMacro, ReturnsZero},
    {kAlt1, kAlt0, SelectStatusPage, Waits},
};

// Holds the outcome of the latest GetInputKey call only, so a prompt must ask LastKeyEndedChat
// before it reads another key.
bool chatEnded = false;

}  // namespace

bool LastKeyEndedChat() { return chatEnded; }

char GetInputKey() {
  SessionState& s = *Root->Session;
  s.LineCount = 1;
  chatEnded = false;
  char result = 0;
  bool done;
  do {
    done = true;
    // Cleared on every pass, so an arrow flag can only come from the key that ends the call.
    ArrowFlags = 0;
    result = GetKey();
    if (s.KeySource == 2 && result == 27) {
      // A cursor or function key is taken whole; ESC alone is a key too.
      const CallerKey key = ReadCallerSequence();
      ArrowFlags = key.arrows;
      result = key.kind == CallerKeyKind::Character ? key.ch : 0;
    } else if (s.KeySource == 1 && result == 0) {
      // GetKey returned the 0 of an extended key and left its scan code waiting; unread, it would
      // be taken as the next key.
      const uint8_t scan = uint8_t(pc::ReadKey());
      // A key of no row comes back as its scan code, when that is 1 to 30.
      result = char(scan);
      if (const SysopKey* key = FindSysopKey(kInputKeys, scan)) {
        key->action(scan);
        if (key->then == Waits) done = false;
        else result = key->then == ReturnsEnter ? 13 : 0;
        // Set after the action has returned, because a prompt shown during it would run
        // GetInputKey and clear the flag.
        chatEnded = key->then == ReturnsEnter;
      }
      DrawStatusLine();
      // The unsigned cast keeps codes from 128 up from counting as negative. A chat's 13 passes,
      // while an unlisted scan code of 31 or more becomes 0.
      if (uint8_t(result) < 1 || uint8_t(result) > 30) result = 0;
    }
    if (result == 27 || result == 7) result = 0;
  } while (!done);
  return result;
}

}  // namespace molvan
