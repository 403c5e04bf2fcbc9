// Key names to xterm's bytes.
#include "tools/wall/keys.h"

#include <cstdint>

namespace wall {

namespace {

// Turns the page's key names and typed text into terminal input bytes. KeyBytes strips the
// modifier prefixes, handles a single letter or digit by itself and looks other names up in a
// table of Named entries. TextBytes walks UTF-8 and keeps whole, printable characters. Neither
// function keeps state between calls, and input they do not recognise adds no bytes.
struct Named {
  std::string_view name;
  std::string_view bytes;  // without modifiers
  char csiFinal;           // a modified form ESC [ 1 ; m <final>, or 0
  int tilde;               // a modified form ESC [ <tilde> ; m ~, or 0
};

// A row has at most one of csiFinal and tilde set, and that picks its modified form. F1 to F4
// change shape: plain F1 is ESC O P, but with Shift it is ESC [ 1 ; 2 P.
constexpr Named kNamed[] = {
    {"Enter", "\r", 0, 0},          {"Escape", "\x1b", 0, 0},       {"Backspace", "\x7f", 0, 0},
    {"Tab", "\t", 0, 0},            {"ArrowUp", "\x1b[A", 'A', 0},  {"ArrowDown", "\x1b[B", 'B', 0},
    {"ArrowRight", "\x1b[C", 'C', 0}, {"ArrowLeft", "\x1b[D", 'D', 0}, {"Home", "\x1b[H", 'H', 0},
    {"End", "\x1b[F", 'F', 0},      {"Insert", "\x1b[2~", 0, 2},    {"Delete", "\x1b[3~", 0, 3},
    {"PageUp", "\x1b[5~", 0, 5},    {"PageDown", "\x1b[6~", 0, 6},  {"F1", "\x1bOP", 'P', 0},
    {"F2", "\x1bOQ", 'Q', 0},       {"F3", "\x1bOR", 'R', 0},       {"F4", "\x1bOS", 'S', 0},
    {"F5", "\x1b[15~", 0, 15},      {"F6", "\x1b[17~", 0, 17},      {"F7", "\x1b[18~", 0, 18},
    {"F8", "\x1b[19~", 0, 19},      {"F9", "\x1b[20~", 0, 20},      {"F10", "\x1b[21~", 0, 21},
    {"F11", "\x1b[23~", 0, 23},     {"F12", "\x1b[24~", 0, 24},
};

bool TakePrefix(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

}  // namespace

std::string KeyBytes(std::string_view name) {
  bool shift = false, ctrl = false, alt = false;
  // Goes round until a pass strips nothing, so the prefixes may come in any order.
  for (bool more = true; more;) {
    more = false;
    if (TakePrefix(name, "Shift+")) shift = more = true;
    if (TakePrefix(name, "Ctrl+")) ctrl = more = true;
    if (TakePrefix(name, "Alt+")) alt = more = true;
  }
  if (name.size() == 1) {
    char c = name[0];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) return {};
    // Lowercased, so Shift makes no difference to a letter with Alt or Ctrl.
    if (letter) c = char(c | 0x20);
    if (ctrl) {
      if (!letter || alt) return {};
      // The low five bits give the control code: c is 0x63, which becomes 3.
      return std::string(1, char(c & 0x1F));
    }
    if (!alt) return {};  // plain text comes as text
    return std::string("\x1b") + c;
  }
  // xterm's modifier number is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl. Ctrl+Shift+F5 has 6
  // and gives ESC [ 15 ; 6 ~.
  const int mods = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
  for (const Named& k : kNamed) {
    if (k.name != name) continue;
    if (mods == 1) return std::string(k.bytes);
    const std::string m = std::to_string(mods);
    if (k.csiFinal) return "\x1b[1;" + m + k.csiFinal;
    if (k.tilde) return "\x1b[" + std::to_string(k.tilde) + ";" + m + "~";
    // Enter, Escape, Backspace, Tab: Alt gives ESC and the key, the rest as they are
    if (alt && !ctrl && !shift && k.bytes.size() == 1 && k.bytes[0] != 0x1b) return "\x1b" + std::string(k.bytes);
    if (shift && k.name == "Tab") return "\x1b[Z";
    return std::string(k.bytes);
  }
  return {};
}

std::string TextBytes(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = uint8_t(utf8[i]);
    // The lead byte tells the length; a stray continuation byte gives 0 and is skipped.
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > utf8.size()) {
      ++i;
      continue;
    }
    bool whole = true;
    for (size_t k = 1; k < len; ++k) whole = whole && (uint8_t(utf8[i + k]) & 0xC0) == 0x80;
    const bool control = len == 1 && (b < 0x20 || b == 0x7F);
    // U+0080 to U+009F are control characters too, encoded as C2 80 to C2 9F; C2 A0 and up pass.
    const bool c1 = len == 2 && b == 0xC2 && uint8_t(utf8[i + 1]) < 0xA0;
    if (whole && !control && !c1) out.append(utf8.substr(i, len));
    // After a broken sequence just one byte is skipped, so E2 41 42 still yields AB.
    i += whole ? len : 1;
  }
  return out;
}

}  // namespace wall
