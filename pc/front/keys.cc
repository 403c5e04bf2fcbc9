// Host keys to BIOS keys.
#include "pc/front/keys.h"

#include "pc/video/cp437.h"
#include "pc/keyboard/keyboard.h"

namespace pc {

namespace {

// Scan codes of the US keyboard for the ASCII characters (shifted forms
// share their key's code); 0 where no key types the character.
constexpr uint8_t ScanOf(char c) {
  switch (c) {
    case '1': case '!': return 0x02;
    case '2': case '@': return 0x03;
    case '3': case '#': return 0x04;
    case '4': case '$': return 0x05;
    case '5': case '%': return 0x06;
    case '6': case '^': return 0x07;
    case '7': case '&': return 0x08;
    case '8': case '*': return 0x09;
    case '9': case '(': return 0x0A;
    case '0': case ')': return 0x0B;
    case '-': case '_': return 0x0C;
    case '=': case '+': return 0x0D;
    case 'q': return 0x10; case 'w': return 0x11; case 'e': return 0x12; case 'r': return 0x13;
    case 't': return 0x14; case 'y': return 0x15; case 'u': return 0x16; case 'i': return 0x17;
    case 'o': return 0x18; case 'p': return 0x19;
    case '[': case '{': return 0x1A;
    case ']': case '}': return 0x1B;
    case 'a': return 0x1E; case 's': return 0x1F; case 'd': return 0x20; case 'f': return 0x21;
    case 'g': return 0x22; case 'h': return 0x23; case 'j': return 0x24; case 'k': return 0x25;
    case 'l': return 0x26;
    case ';': case ':': return 0x27;
    case '\'': case '"': return 0x28;
    case '`': case '~': return 0x29;
    case '\\': case '|': return 0x2B;
    case 'z': return 0x2C; case 'x': return 0x2D; case 'c': return 0x2E; case 'v': return 0x2F;
    case 'b': return 0x30; case 'n': return 0x31; case 'm': return 0x32;
    case ',': case '<': return 0x33;
    case '.': case '>': return 0x34;
    case '/': case '?': return 0x35;
    case ' ': return 0x39;
    default: return 0;
  }
}

constexpr char Lower(long c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); }

// Extended keys of the cursor block: plain, with Ctrl, with Alt.
struct BlockKey {
  TermKeySym sym;
  uint8_t plain, ctrl, alt;
};
constexpr BlockKey kBlock[] = {
    {TERMKEY_SYM_UP, 0x48, 0x8D, 0x98},       {TERMKEY_SYM_DOWN, 0x50, 0x91, 0xA0},
    {TERMKEY_SYM_LEFT, 0x4B, 0x73, 0x9B},     {TERMKEY_SYM_RIGHT, 0x4D, 0x74, 0x9D},
    {TERMKEY_SYM_HOME, 0x47, 0x77, 0x97},     {TERMKEY_SYM_FIND, 0x47, 0x77, 0x97},
    {TERMKEY_SYM_END, 0x4F, 0x75, 0x9F},      {TERMKEY_SYM_SELECT, 0x4F, 0x75, 0x9F},
    {TERMKEY_SYM_PAGEUP, 0x49, 0x84, 0x99},   {TERMKEY_SYM_PAGEDOWN, 0x51, 0x76, 0xA1},
    {TERMKEY_SYM_INSERT, 0x52, 0x92, 0xA2},   {TERMKEY_SYM_DELETE, 0x53, 0x93, 0xA3},
};

// The keypad's characters and their keys' scan codes.
struct PadKey {
  TermKeySym sym;
  char ch;
  uint8_t scan;
};
constexpr PadKey kPad[] = {
    {TERMKEY_SYM_KP0, '0', 0x52},     {TERMKEY_SYM_KP1, '1', 0x4F},      {TERMKEY_SYM_KP2, '2', 0x50},
    {TERMKEY_SYM_KP3, '3', 0x51},     {TERMKEY_SYM_KP4, '4', 0x4B},      {TERMKEY_SYM_KP5, '5', 0x4C},
    {TERMKEY_SYM_KP6, '6', 0x4D},     {TERMKEY_SYM_KP7, '7', 0x47},      {TERMKEY_SYM_KP8, '8', 0x48},
    {TERMKEY_SYM_KP9, '9', 0x49},     {TERMKEY_SYM_KPENTER, 13, 0x1C},   {TERMKEY_SYM_KPPLUS, '+', 0x4E},
    {TERMKEY_SYM_KPMINUS, '-', 0x4A}, {TERMKEY_SYM_KPMULT, '*', 0x37},   {TERMKEY_SYM_KPDIV, '/', 0x35},
    {TERMKEY_SYM_KPPERIOD, '.', 0x53}, {TERMKEY_SYM_KPCOMMA, ',', 0x33}, {TERMKEY_SYM_KPEQUALS, '=', 0x0D},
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
    const int base = (mods & TERMKEY_KEYMOD_ALT)    ? 0x68
                     : (mods & TERMKEY_KEYMOD_CTRL)  ? 0x5E
                     : (mods & TERMKEY_KEYMOD_SHIFT) ? 0x54
                                                     : 0x3B;
    scan = uint8_t(base + n - 1);
  } else {
    const int base = (mods & TERMKEY_KEYMOD_ALT)    ? 0x8B
                     : (mods & TERMKEY_KEYMOD_CTRL)  ? 0x89
                     : (mods & TERMKEY_KEYMOD_SHIFT) ? 0x87
                                                     : 0x85;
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
      ch = 0, scan = uint8_t(0x78 + (lower - '1'));
      return true;
    }
    if (lower == '0' || lower == '-' || lower == '=') {
      ch = 0, scan = lower == '0' ? 0x81 : lower == '-' ? 0x82 : 0x83;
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
      ch = uint8_t(lower - 'a' + 1), scan = lower == 'h' ? 0x0E : ScanOf(lower);
      return true;
    }
    switch (lower) {
      case ' ': case '@': case '2': ch = 0, scan = 0x03; return true;
      case '\\': ch = 0x1C, scan = 0x2B; return true;
      case ']': ch = 0x1D, scan = 0x1B; return true;
      case '^': case '6': ch = 0x1E, scan = 0x07; return true;
      case '_': case '-': ch = 0x1F, scan = 0x0C; return true;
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
      ch = ctrl ? 0x7F : 8, scan = 0x0E;
      return true;
    case TERMKEY_SYM_TAB:
      ch = (mods & TERMKEY_KEYMOD_SHIFT) ? 0 : 9, scan = 0x0F;
      return true;
    case TERMKEY_SYM_ENTER:
      ch = ctrl ? 10 : 13, scan = 0x1C;
      return true;
    case TERMKEY_SYM_ESCAPE:
      ch = 27, scan = 0x01;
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
