// The BIOS keyboard buffer and the keyboard flag byte at 0040:0017.
//
// Keys are pairs of character and scan code, as the BIOS stores them. The
// kit reads them as the DOS run time did: ReadKey gives the character; for
// an extended key (character 0) the next ReadKey gives the scan code.
// Front ends (and tests) push the sysop's keys; KeyPressed lets them feed
// whatever arrived before it answers.
#pragma once

#include <cstdint>

namespace pc {

// True when a key waits (the pending scan code of an extended key counts).
// A look that finds none gives up the processor for a moment (idle.h).
bool KeyPressed();
// KeyPressed without giving up the processor: for a loop that has other
// input waiting, which it takes next.
bool KeyWaiting();
// Takes the next character; waits for one when none is there.
char ReadKey();
// The next key without taking it: true with its character and scan code
// (the BIOS's keyboard peek), false when none waits or the scan code of an
// extended key half taken by ReadKey is next. Feeds first, never waits.
bool KeyPeek(uint8_t& ch, uint8_t& scan);
// Puts a key into the buffer: ch 0 with a scan code for an extended key.
// A full buffer (15 keys, as the BIOS has) drops the key.
void KeyboardPush(uint8_t ch, uint8_t scan = 0);
void KeyboardClear();
// Keys the buffer can still take (0: a push now would be dropped). Front
// ends hold what the host typed ahead until there is room.
int KeyboardRoom();

// The keyboard flag byte at 0040:0017 (bit 4 Scroll Lock, 5 Num Lock,
// 6 Caps Lock, 7 Insert).
uint8_t& KeyboardFlags();

// A front end's feed, run by KeyPressed and ReadKey before they look.
using KeyboardFeed = void (*)();
void SetKeyboardFeed(KeyboardFeed feed);

}  // namespace pc
