// The host terminal's keys as BIOS keys. libtermkey decodes what the
// terminal sends; each key it reports becomes a (character, scan code)
// pair as a PC keyboard would give it: typed characters (UTF-8 mapped back
// to code page 437), Enter 13, Backspace 8, Tab 9, Esc 27, and extended
// keys as character 0 with the PC scan code: F1-F12 with Shift, Ctrl and
// Alt, Alt with letters and digits, the cursor block and the keypad.
#pragma once

#include <termkey.h>

#include <cstdint>
#include <string_view>

namespace pc {

// The BIOS key for one decoded key; false when the PC has none for it.
bool BiosKeyFor(const TermKeyKey& key, uint8_t& ch, uint8_t& scan);

// A decoder of one terminal's input.
struct KeyDecoder {
  TermKey* tk;
  int64_t againSinceMs;  // when an unfinished sequence (a lone Esc) began; -1 none
};

// A decoder that reads the terminal on fd (termios is left to the caller),
// or one for a terminal type whose bytes are handed in with KeyDecoderPush.
// The decoder's tk is null when libtermkey could not start.
KeyDecoder KeyDecoderOpen(int fd);
KeyDecoder KeyDecoderOpenAbstract(const char* term);
void KeyDecoderClose(KeyDecoder& d);

// Hands bytes to the decoder; returns how many it took (its buffer holds
// a few hundred bytes of keys not yet delivered).
size_t KeyDecoderPush(KeyDecoder& d, std::string_view bytes);
// Reads what the terminal has for the decoder; false on a read error.
bool KeyDecoderRead(KeyDecoder& d);

// Puts every complete key into the BIOS keyboard while it has room; the
// rest waits in the decoder for the next call. An unfinished sequence
// that has waited libtermkey's wait time by nowMs (a lone Esc) is taken
// as it stands. False once the terminal's input has ended.
bool KeyDecoderDeliver(KeyDecoder& d, int64_t nowMs);

}  // namespace pc
