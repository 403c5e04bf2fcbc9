// Host keys to BIOS keys.
#include "pc/front/keys.h"

#include "pc/keyboard/keyboard.h"
#include "pc/keyboard/scancodes.h"
#include "pc/video/cp437.h"

namespace pc {

namespace {

// The US keyboard's main block, row by row: the keys of a row have scan
// codes one after the other from the row's first, and a shifted character
// shares its key's code. Letters are looked up in lower case.
struct KeyRow {
  uint8_t first;
  std::string_view plain, shifted;  // shifted: a space where the key's shift is a capital
};
constexpr KeyRow kMainBlock[] = {
    {scan::kKey1, "1234567890-=", "!@#$%^&*()_+"},
    {scan::kKeyQ, "qwertyuiop[]", "          {}"},
    {scan::kKeyA, "asdfghjkl;'`", "         :\"~"},
    {scan::kKeyBackslash, "\\zxcvbnm,./", "|       <>?"},
};

constexpr bool RowsLineUp() {
  for (const KeyRow& row : kMainBlock)
    if (row.plain.size() != row.shifted.size()) return false;
  return true;
}
static_assert(RowsLineUp(), "each row's shifted characters stand under its plain ones");

// The scan code of the key that types c; 0 where no key does.
constexpr uint8_t ScanOf(char c) {
  if (c == ' ') return scan::kSpace;
  for (const KeyRow& row : kMainBlock) {
    for (size_t i = 0; i < row.plain.size(); ++i)
      if (c == row.plain[i] || c == row.shifted[i]) return uint8_t(row.first + i);
  }
  return 0;
}

constexpr char Lower(long c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); }

// Extended keys of the cursor block: plain, with Ctrl, with Alt.
struct BlockKey {
  TermKeySym sym;
  uint8_t plain, ctrl, alt;
};
constexpr BlockKey kBlock[] = {
    {TERMKEY_SYM_UP, scan::kUp, scan::kCtrlUp, scan::kAltUp},
    {TERMKEY_SYM_DOWN, scan::kDown, scan::kCtrlDown, scan::kAltDown},
    {TERMKEY_SYM_LEFT, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft},
    {TERMKEY_SYM_RIGHT, scan::kRight, scan::kCtrlRight, scan::kAltRight},
    {TERMKEY_SYM_HOME, scan::kHome, scan::kCtrlHome, scan::kAltHome},
    {TERMKEY_SYM_FIND, scan::kHome, scan::kCtrlHome, scan::kAltHome},
    {TERMKEY_SYM_END, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd},
    {TERMKEY_SYM_SELECT, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd},
    {TERMKEY_SYM_PAGEUP, scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp},
    {TERMKEY_SYM_PAGEDOWN, scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn},
    {TERMKEY_SYM_INSERT, scan::kIns, scan::kCtrlIns, scan::kAltIns},
    {TERMKEY_SYM_DELETE, scan::kDel, scan::kCtrlDel, scan::kAltDel},
};

// The keypad's characters and their keys' scan codes.
struct PadKey {
  TermKeySym sym;
  char ch;
  uint8_t scan;
};
constexpr PadKey kPad[] = {
    {TERMKEY_SYM_KP0, '0', scan::kIns},         {TERMKEY_SYM_KP1, '1', scan::kEnd},
    {TERMKEY_SYM_KP2, '2', scan::kDown},        {TERMKEY_SYM_KP3, '3', scan::kPgDn},
    {TERMKEY_SYM_KP4, '4', scan::kLeft},        {TERMKEY_SYM_KP5, '5', scan::kPad5},
    {TERMKEY_SYM_KP6, '6', scan::kRight},       {TERMKEY_SYM_KP7, '7', scan::kHome},
    {TERMKEY_SYM_KP8, '8', scan::kUp},          {TERMKEY_SYM_KP9, '9', scan::kPgUp},
    {TERMKEY_SYM_KPENTER, 13, scan::kEnter},    {TERMKEY_SYM_KPPLUS, '+', scan::kPadPlus},
    {TERMKEY_SYM_KPMINUS, '-', scan::kPadMinus}, {TERMKEY_SYM_KPMULT, '*', scan::kPadStar},
    {TERMKEY_SYM_KPDIV, '/', ScanOf('/')},      {TERMKEY_SYM_KPPERIOD, '.', scan::kDel},
    {TERMKEY_SYM_KPCOMMA, ',', ScanOf(',')},    {TERMKEY_SYM_KPEQUALS, '=', ScanOf('=')},
};

bool FunctionKey(int n, int mods, uint8_t& ch, uint8_t& scan) {
  // Terminfo numbers the shifted function keys on: F13-F24 are Shift-F1 to
  // F12, F25-F36 Ctrl, F37-F48 Ctrl-Shift, F49-F60 Alt.
  if (n >= 13 && n <= 60) {
    const int bank = (n - 1) / 12;
    n = (n - 1) % 12 + 1;
    mods |= bank == 1 ? TERMKEY_KEYMOD_SHIFT : bank == 4 ? TERMKEY_KEYMOD_ALT : TERMKEY_KEYMOD_CTRL;
  }
  if (n < 1 || n > 12) return false;
  ch = 0;
  if (n <= 10) {
    const int base = (mods & TERMKEY_KEYMOD_ALT)    ? scan::kAltF1
                     : (mods & TERMKEY_KEYMOD_CTRL)  ? scan::kCtrlF1
                     : (mods & TERMKEY_KEYMOD_SHIFT) ? scan::kShiftF1
                                                     : scan::kF1;
    scan = uint8_t(base + n - 1);
  } else {
    const int base = (mods & TERMKEY_KEYMOD_ALT)    ? scan::kAltF11
                     : (mods & TERMKEY_KEYMOD_CTRL)  ? scan::kCtrlF11
                     : (mods & TERMKEY_KEYMOD_SHIFT) ? scan::kShiftF11
                                                     : scan::kF11;
    scan = uint8_t(base + n - 11);
  }
  return true;
}

bool Character(long cp, int mods, uint8_t& ch, uint8_t& scan) {
  const char lower = cp < 0x80 ? Lower(cp) : 0;
  if (mods & TERMKEY_KEYMOD_ALT) {
    // Alt with a digit, - or = has its own codes; with a letter or another
    // key of the main block, the key's scan code.
    if (lower >= '1' && lower <= '9') {
      ch = 0, scan = uint8_t(scan::kAlt1 + (lower - '1'));
      return true;
    }
    if (lower == '0' || lower == '-' || lower == '=') {
      ch = 0, scan = lower == '0' ? scan::kAlt0 : lower == '-' ? scan::kAltMinus : scan::kAltEquals;
      return true;
    }
    if (lower && ScanOf(lower) && lower != ' ') {
      ch = 0, scan = ScanOf(lower);
      return true;
    }
  }
  if (mods & TERMKEY_KEYMOD_CTRL) {
    if (lower >= 'a' && lower <= 'z') {
      // ^H is what some terminals send for Backspace.
      ch = uint8_t(lower - 'a' + 1), scan = lower == 'h' ? scan::kBackspace : ScanOf(lower);
      return true;
    }
    switch (lower) {
      case ' ': case '@': case '2': ch = 0, scan = ScanOf('2'); return true;
      case '\\': ch = 0x1C, scan = ScanOf('\\'); return true;
      case ']': ch = 0x1D, scan = ScanOf(']'); return true;
      case '^': case '6': ch = 0x1E, scan = ScanOf('6'); return true;
      case '_': case '-': ch = 0x1F, scan = ScanOf('-'); return true;
      default: break;
    }
  }
  const int b = Cp437FromUnicode(uint32_t(cp));
  if (b < 0) return false;
  ch = uint8_t(b);
  scan = b < 0x80 ? ScanOf(Lower(b)) : 0;
  return true;
}

bool Symbol(TermKeySym sym, int mods, uint8_t& ch, uint8_t& scan) {
  const bool ctrl = mods & TERMKEY_KEYMOD_CTRL, alt = mods & TERMKEY_KEYMOD_ALT;
  switch (sym) {
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:  // what most terminals send for Backspace
      ch = ctrl ? 0x7F : 8, scan = scan::kBackspace;
      return true;
    case TERMKEY_SYM_TAB:
      ch = (mods & TERMKEY_KEYMOD_SHIFT) ? 0 : 9, scan = scan::kTab;
      return true;
    case TERMKEY_SYM_ENTER:
      ch = ctrl ? 10 : 13, scan = scan::kEnter;
      return true;
    case TERMKEY_SYM_ESCAPE:
      ch = 27, scan = scan::kEsc;
      return true;
    case TERMKEY_SYM_SPACE:
      return Character(' ', mods, ch, scan);
    default:
      break;
  }
  for (const BlockKey& k : kBlock) {
    if (k.sym == sym) {
      ch = 0, scan = alt ? k.alt : ctrl ? k.ctrl : k.plain;
      return true;
    }
  }
  for (const PadKey& k : kPad) {
    if (k.sym == sym) {
      ch = uint8_t(k.ch), scan = k.scan;
      return true;
    }
  }
  return false;
}

}  // namespace

bool BiosKeyFor(const TermKeyKey& key, uint8_t& ch, uint8_t& scan) {
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
      return Character(key.code.codepoint, key.modifiers, ch, scan);
    case TERMKEY_TYPE_FUNCTION:
      return FunctionKey(key.code.number, key.modifiers, ch, scan);
    case TERMKEY_TYPE_KEYSYM:
      return Symbol(key.code.sym, key.modifiers, ch, scan);
    default:
      return false;
  }
}

namespace {

constexpr int kFlags = TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS;

void Deliver(const TermKeyKey& key) {
  uint8_t ch = 0, scan = 0;
  if (BiosKeyFor(key, ch, scan)) KeyboardPush(ch, scan);
}

}  // namespace

KeyDecoder KeyDecoderOpen(int fd) { return KeyDecoder{termkey_new(fd, kFlags), -1}; }

KeyDecoder KeyDecoderOpenAbstract(const char* term) {
  return KeyDecoder{termkey_new_abstract(term, kFlags), -1};
}

void KeyDecoderClose(KeyDecoder& d) {
  if (d.tk) termkey_destroy(d.tk);
  d.tk = nullptr;
}

size_t KeyDecoderPush(KeyDecoder& d, std::string_view bytes) {
  if (!d.tk || bytes.empty()) return 0;
  const size_t taken = termkey_push_bytes(d.tk, bytes.data(), bytes.size());
  return taken == size_t(-1) ? 0 : taken;
}

bool KeyDecoderRead(KeyDecoder& d) {
  if (!d.tk) return false;
  return termkey_advisereadable(d.tk) != TERMKEY_RES_ERROR;
}

bool KeyDecoderDeliver(KeyDecoder& d, int64_t nowMs) {
  if (!d.tk) return false;
  TermKeyKey key;
  for (;;) {
    // Typed ahead faster than the program reads (a paste): the keys wait
    // here rather than overflow the BIOS buffer.
    if (KeyboardRoom() == 0) return true;
    const TermKeyResult r = termkey_getkey(d.tk, &key);
    if (r == TERMKEY_RES_KEY) {
      d.againSinceMs = -1;
      Deliver(key);
      continue;
    }
    if (r != TERMKEY_RES_AGAIN) {
      d.againSinceMs = -1;
      return r != TERMKEY_RES_EOF;
    }
    if (d.againSinceMs < 0) d.againSinceMs = nowMs;
    if (nowMs - d.againSinceMs < termkey_get_waittime(d.tk)) return true;
    d.againSinceMs = -1;
    if (termkey_getkey_force(d.tk, &key) != TERMKEY_RES_KEY) return true;
    Deliver(key);
  }
}

}  // namespace pc
