/*
 * Draws the door menu and turns the key a caller presses back into a door index. MenuText and
 * MenuChoice cap the list at the same length and both take their keys from MenuKey, so the keys
 * printed and the keys accepted agree.
 */
#include "tools/doord/menu.h"

#include "tools/doord/callername.h"

namespace doord {

char MenuKey(int i) {
  if (i < 0 || i >= kMenuSize) return 0;
  if (i < 9) return char('1' + i);
  // Index 24 is 'P'. Index 25 would be 'Q', which leaves, so letters from there on move up one: 25
  // gives 'R' and 33, the last, 'Z'.
  const char letter = char('A' + (i - 9));
  return letter >= 'Q' ? char(letter + 1) : letter;
}

std::string MenuText(const Config& config, const std::vector<int>& freeNodes) {
  const int shown = int(config.doors.size()) < kMenuSize ? int(config.doors.size()) : kMenuSize;
  std::string out = "\r\n  " + Cp437Text(config.name) + "\r\n\r\n";
  for (int i = 0; i < shown; ++i) {
    const DoorConfig& d = config.doors[size_t(i)];
    std::string title = Cp437Text(d.title);
    if (title.size() > 50) title.resize(50);
    while (title.size() < 50) title += ' ';
    // A door with no entry in freeNodes shows as busy.
    const int free = i < int(freeNodes.size()) ? freeNodes[size_t(i)] : 0;
    out += "  ";
    out += MenuKey(i);
    out += "  " + title + "  ";
    out += free > 0 ? std::to_string(free) + " of " + std::to_string(d.nodes) + " free" : std::string("busy");
    out += "\r\n";
  }
  out += "\r\n  Q  Leave\r\n\r\n  Your choice: ";
  return out;
}

int MenuChoice(const Config& config, char key) {
  if (key >= 'a' && key <= 'z') key = char(key - 'a' + 'A');
  if (key == 'Q') return kMenuQuit;
  const int shown = int(config.doors.size()) < kMenuSize ? int(config.doors.size()) : kMenuSize;
  for (int i = 0; i < shown; ++i)
    if (MenuKey(i) == key) return i;
  return -1;
}

}  // namespace doord
