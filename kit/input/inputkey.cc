// The key read behind every prompt of the kit, with the sysop's keys.
#include <cstdint>

#include "kit/console/screen.h"
#include "kit/console/statusline.h"
#include "kit/core/kit.h"
#include "kit/core/session.h"
#include "kit/input/keys.h"
#include "kit/input/sysop.h"
#include "kit/output/output.h"
#include "kit/util/util.h"
#include "pc/keyboard/keyboard.h"

namespace {

enum Arrow { kUp, kDown, kLeft, kRight };

void SetArrow(Arrow a) {
  // Eight flags: up, down, left, right, down, up, left, right.
  static const uint8_t kBits[4] = {0x01 | 0x20, 0x02 | 0x10, 0x04 | 0x40, 0x08 | 0x80};
  ArrowFlags |= kBits[a];
}

}  // namespace

char GetInputKey() {
  SessionState& s = *Root->Session;
  s.LineCount = 1;
  char result = 0;
  bool done;
  do {
    done = true;
    ArrowFlags = 0;
    result = GetKey();
    if (s.KeySource == 2 && result == 27) {
      if (GetKey() == '[') {
        switch (GetKey()) {
          case 'A': SetArrow(kUp); break;
          case 'B': SetArrow(kDown); break;
          case 'D': SetArrow(kLeft); break;
          case 'C': SetArrow(kRight); break;
          default: break;
        }
      }
      result = 0;
    } else if (s.KeySource == 1 && result == 0) {
      uint8_t scan = uint8_t(pc::ReadKey());
      result = char(scan);
      switch (scan) {
        case 0x48: SetArrow(kUp); result = 0; break;
        case 0x50: SetArrow(kDown); result = 0; break;
        case 0x4B: SetArrow(kLeft); result = 0; break;
        case 0x4D: SetArrow(kRight); result = 0; break;
        case 0x3B: LineChat(1); result = 13; break;
        case 0x3C: LineChat(2); result = 13; break;
        case 0x3D: SplitChat(); result = 13; break;
        case 0x44: ToggleStatusLine(); done = false; break;
        case 0x1E: ToggleGraphics(); done = false; break;
        case 0x17: InformationPageStep(); done = false; break;
        case 0x32: ToggleScreenRows(); done = false; break;
        case 0x2E:
        case 0x41: DropInfo.FlagC = !DropInfo.FlagC; done = false; break;
        case 0x2F: ViewLocalFile(); result = 0; break;
        case 0x49: AddTime(); result = 0; break;
        case 0x51: TakeTime(); result = 0; break;
        case 0x21: DropInfo.FlagF = !DropInfo.FlagF; done = false; break;
        case 0x22: s.SkipDisplays = !s.SkipDisplays; DrawStatusLine(); done = false; break;
        case 0x23: Terminate(0, "Sysop hangup.", true);
        case 0x2D: Terminate(100, "Sysop exit.", false);
        case 0x26: LockOut(); result = 0; break;
        case 0x10: ToggleCapture(); done = false; break;
        default:
          if (scan >= 0x54 && scan <= 0x67) {
            Print(NodeConfig.SysopMacros[scan - 0x54]);
            result = 0;
          } else if (scan >= 0x78 && scan <= 0x81) {
            s.StatusPage = uint8_t(scan - 119);
            done = false;
          }
          break;
      }
      DrawStatusLine();
      if (uint8_t(result) < 1 || uint8_t(result) > 30) result = 0;
    }
    if (result == 27 || result == 7) result = 0;
  } while (!done);
  return result;
}
