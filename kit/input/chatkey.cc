// One key inside line chat, with the sysop keys that stay available there.
#include <cstdint>

#include "kit/console/statusline.h"
#include "kit/core/kit.h"
#include "kit/core/session.h"
#include "kit/input/keys.h"
#include "kit/input/sysop.h"
#include "kit/output/output.h"
#include "pc/keyboard/keyboard.h"

char ChatKey() {
  SessionState& s = *Root->Session;
  s.LineCount = 1;
  const char c = GetKey();
  if (s.KeySource != 1 || c != 0) return c;
  const uint8_t scan = uint8_t(pc::ReadKey());
  char result = 0;
  switch (scan) {
    case 0x3B: result = 27; break;  // F1 ends the chat
    case 0x44: ToggleStatusLine(); break;
    case 0x1E: ToggleGraphics(); break;
    case 0x2E: DropInfo.FlagC = !DropInfo.FlagC; break;
    case 0x21: DropInfo.FlagF = !DropInfo.FlagF; break;
    case 0x1F: DropInfo.FlagS = !DropInfo.FlagS; break;
    case 0x23: Terminate(0, "Sysop hangup.", true);
    case 0x26: LockOut(); break;
    case 0x10: ToggleCapture(); break;
    case 0x2F: ViewLocalFile(); break;
    case 0x49: AddTime(); break;
    case 0x51: TakeTime(); break;
    case 0x2D: Terminate(100, "Sysop exit.", false);
    default:
      if (scan >= 0x78 && scan <= 0x81) s.StatusPage = uint8_t(scan - 119);
      else if (scan >= 0x54 && scan <= 0x67) Print(NodeConfig.SysopMacros[scan - 0x54]);
      break;
  }
  DrawStatusLine();
  return result;
}
