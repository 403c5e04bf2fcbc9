// The BIOS keyboard ring: 15 keys of (character, scan code), as the BIOS
// keeps them in its 16-slot buffer with one slot always free.
#include "pc/keyboard/keyboard.h"

#include "pc/dos/idle.h"

namespace pc {

namespace {

constexpr int kSlots = 16;
// How long ReadKey gives up the processor between two looks.
constexpr int kWaitSliceMs = 25;
// How long a look that finds no key gives up the processor. The kit's
// waiting loop polls the caller's port and then this without pause; host
// keys and caller input end the wait early, so a key is still taken within
// about a millisecond.
constexpr int kPollSliceMs = 2;

struct KeyRing {
  uint8_t ch[kSlots];
  uint8_t scan[kSlots];
  int head;  // next to take
  int tail;  // next free
};

KeyRing ring;
// The scan code of an extended key whose 0 ReadKey has given.
uint8_t pendingScan;
uint8_t flags;
KeyboardFeed feed;

bool RingEmpty() { return ring.head == ring.tail; }

void Feed() {
  if (feed) feed();
}

}  // namespace

bool KeyPressed() {
  if (pendingScan) return true;
  Feed();
  if (!RingEmpty()) return true;
  IdleWait(kPollSliceMs);  // nothing has arrived: release the time slice, as DOS programs did
  return false;
}

char ReadKey() {
  if (pendingScan) {
    const uint8_t scan = pendingScan;
    pendingScan = 0;
    return char(scan);
  }
  for (;;) {
    Feed();
    if (!RingEmpty()) break;
    IdleWait(kWaitSliceMs);
  }
  const uint8_t ch = ring.ch[ring.head];
  const uint8_t scan = ring.scan[ring.head];
  ring.head = (ring.head + 1) % kSlots;
  if (ch == 0) pendingScan = scan;
  return char(ch);
}

void KeyboardPush(uint8_t ch, uint8_t scan) {
  const int next = (ring.tail + 1) % kSlots;
  if (next == ring.head) return;
  // An extended key with scan code 0 would read as a lone 0 and lose the
  // key; the BIOS never stores one, so neither does this.
  if (ch == 0 && scan == 0) return;
  ring.ch[ring.tail] = ch;
  ring.scan[ring.tail] = scan;
  ring.tail = next;
}

void KeyboardClear() {
  ring.head = ring.tail = 0;
  pendingScan = 0;
}

int KeyboardRoom() { return (ring.head - ring.tail - 1 + kSlots) % kSlots; }

uint8_t& KeyboardFlags() { return flags; }

void SetKeyboardFeed(KeyboardFeed f) { feed = f; }

}  // namespace pc
