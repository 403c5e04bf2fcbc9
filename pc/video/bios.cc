// The video BIOS services, the speaker and the local message lines.
#include "pc/video/console.h"
#include "pc/video/state.h"

namespace pc {

using video::g;

void SetCursorShape(uint16_t cx) {
  g.cursorShape = cx;
  ++g.generation;
}

uint16_t CursorShape() { return g.cursorShape; }
// Bit 5 of CH is bit 13 of CX: 0x2607 hides the cursor, 0x0506 shows it.
bool CursorVisible() { return (g.cursorShape & 0x2000) == 0; }

void BiosWriteCharAttr(char c, uint8_t attr) {
  uint8_t* cell = video::CellAt(g.cx, g.cy);
  cell[0] = uint8_t(c);
  cell[1] = attr;
  ++g.generation;
}

void SetBlinking(bool blink) {
  g.blinking = blink;
  ++g.generation;
}

bool Blinking() { return g.blinking; }

void SetBorderColour(int colour) {
  g.border = colour & 0xFF;
  ++g.generation;
}

int BorderColour() { return g.border; }

void SetRefresh(bool on) {
  g.refreshOn = on;
  ++g.generation;
}

bool RefreshOn() { return g.refreshOn; }

// A zero or negative hz counts as silence. The generation stays put, so a front end watching that
// counter alone misses tone changes.
void Sound(int hz) { g.soundHz = hz > 0 ? hz : 0; }
void NoSound() { g.soundHz = 0; }
int SoundHz() { return g.soundHz; }

void LocalMessageLine(std::string_view s) {
  WriteLine(s);
  std::vector<std::string>& lines = video::Messages();
  // Dropping the oldest line before adding keeps the list at kMaxLocalMessages at most.
  if (int(lines.size()) >= kMaxLocalMessages) lines.erase(lines.begin());
  lines.emplace_back(s);
  // Called last, so a hook that reads LocalMessages() already finds the new line there.
  if (g.messageHook) g.messageHook(s);
}

// This is the live list, which later messages and ConsoleReset change.
const std::vector<std::string>& LocalMessages() { return video::Messages(); }
void SetLocalMessageHook(LocalMessageHook hook) { g.messageHook = hook; }

}  // namespace pc
