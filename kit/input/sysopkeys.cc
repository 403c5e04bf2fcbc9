/*
 * Looks up extended keys in a handler's table and supplies simple actions for its rows, which
 * change a flag, end the session, print a macro or pick a status page.
 */
#include "kit/input/sysopkeys.h"

#include "kit/core/session.h"
#include "kit/input/shutdown.h"
#include "kit/output/output.h"
#include "pc/keyboard/scancodes.h"

namespace molvan {

// The first matching row wins; the pointer refers into the caller's table.
const SysopKey* FindSysopKey(std::span<const SysopKey> table, uint8_t scan) {
  for (const SysopKey& key : table)
    if (scan >= key.first && scan <= key.last) return &key;
  return nullptr;
}

void ToggleFlagC() { DropInfo.FlagC = !DropInfo.FlagC; }
void ToggleFlagF() { DropInfo.FlagF = !DropInfo.FlagF; }
void ToggleFlagS() { DropInfo.FlagS = !DropInfo.FlagS; }

void SysopHangUp() { Terminate(0, "Sysop hangup.", true); }
void SysopExit() { Terminate(100, "Sysop exit.", false); }

void PrintSysopMacro(uint8_t scan) { Print(NodeConfig.SysopMacros[scan - pc::scan::kShiftF1]); }

void SelectStatusPage(uint8_t scan) { Root->Session->StatusPage = uint8_t(scan - pc::scan::kAlt1 + 1); }

}  // namespace molvan
