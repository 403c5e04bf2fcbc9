// The sysop's keys as tables. Each key handler (GetInputKey, ChatKey and
// the split-screen chat) keeps one table of its keys: the scan codes a row
// covers, the action, and what the handler does once the action has run.
// A run of scan codes shares one row (the prepared texts, the status
// pages); its action gets the scan code to tell the keys apart. A scan
// code that no row covers has no action.
#pragma once

#include <cstdint>
#include <span>

namespace molvan {

// What a handler does after the key's action.
enum class AfterKey : uint8_t {
  Waits,         // waits for the next key (GetInputKey's cycle is not done)
  ReturnsZero,   // the key is consumed: 0 to the handler's caller
  ReturnsEnter,  // 13 to the prompt that waited, as after Enter (the chats)
  EndsChat,      // the chat that reads the key ends (ChatKey gives 27)
  EndsProgram,   // the action ends the session and never returns
};

struct SysopKey {
  uint8_t first;  // scan codes first to last
  uint8_t last;
  void (*action)(uint8_t scan);
  AfterKey then;
};

// The first row covering scan, or nullptr.
const SysopKey* FindSysopKey(std::span<const SysopKey> table, uint8_t scan);

// An action that needs no scan code, for a table row.
template <void (*Action)()>
void Plain(uint8_t) {
  Action();
}
// The row action of a key that only ends or returns.
inline void NoAction(uint8_t) {}

// Actions that several tables share.
// Alt-C and F7, Alt-F, Alt-S: the status line's letter flags inverted.
void ToggleFlagC();
void ToggleFlagF();
void ToggleFlagS();
// Alt-H: Terminate with exit code 0, "Sysop hangup." and hang-up.
[[noreturn]] void SysopHangUp();
// Alt-X: Terminate with exit code 100, "Sysop exit." and the line left up.
[[noreturn]] void SysopExit();
// Shift-F1 to Ctrl-F10: Print of SysopMacros entry 1 to 20, no line end.
void PrintSysopMacro(uint8_t scan);
// Alt-1 to Alt-9 and Alt-0: StatusPage 1 to 10.
void SelectStatusPage(uint8_t scan);

}  // namespace molvan
