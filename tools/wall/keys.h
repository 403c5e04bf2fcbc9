// The sysop's keys from the page, as the bytes an xterm would send for
// them: what the node's console socket decodes (pc/front/keys.h) into the
// PC's BIOS keys. The page names each key; only named keys and printable
// text get through, so no other bytes reach the node from a browser.
#pragma once

#include <string>
#include <string_view>

namespace wall {

// A key name: an optional run of "Shift+", "Ctrl+" and "Alt+", then a key:
// "Enter", "Escape", "Backspace", "Tab", "ArrowUp", "ArrowDown",
// "ArrowLeft", "ArrowRight", "Home", "End", "Insert", "Delete", "PageUp",
// "PageDown", "F1" to "F12", or one letter or digit (with Ctrl or Alt).
// The bytes for it; empty when the name is none of these.
std::string KeyBytes(std::string_view name);

// Typed text (UTF-8) with everything but printable characters dropped.
std::string TextBytes(std::string_view utf8);

}  // namespace wall
