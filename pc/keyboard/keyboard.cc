// The BIOS keyboard ring: 15 keys of (character, scan code), as the BIOS
// keeps them in its 16-slot buffer with one slot always free.
#include "pc/keyboard/keyboard.h"

#include <chrono>

#include "pc/dos/idle.h"
#include "pc/dos/system.h"

namespace pc {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSlots = 16;
// How long ReadKey gives up the processor between two looks.
constexpr int kWaitSliceMs = 25;
// How long a look that finds no key gives up the processor. The kit's
// waiting loop polls the caller's port and then this without pause; host
// keys, caller input and signals end the wait early, so a key is still
// taken at once whatever the slice. What the slice bounds is how often an
// idle node wakes, and every wake-up costs the host tens of microseconds:
// short slices while keys come (and for a second after the last), then,
// once the node has been idle for that second, until the clock's next
// whole second, the first moment at which anything the waiting loop looks
// at without being woken can change (the time of day, the time left, the
// minute's checks), so that a node waiting for its caller wakes once a
// second.
constexpr int kPollSliceMs = 2;
constexpr auto kShortSlicesFor = std::chrono::seconds(1);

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
// When the present run of looks that found no key began; the epoch while
// none runs (a key, or clearing the buffer, ends a run).
Clock::time_point idleSince{};

bool RingEmpty() { return ring.head == ring.tail; }

void Feed() {
  if (feed) feed();
}

}  // namespace

bool KeyWaiting() {
  if (pendingScan) return true;
  Feed();
  if (RingEmpty()) return false;
  idleSince = Clock::time_point{};
  return true;
}

bool KeyPressed() {
  if (KeyWaiting()) return true;
  // Nothing has arrived: release the time slice, as DOS programs did.
  const Clock::time_point now = Clock::now();
  if (idleSince == Clock::time_point{}) idleSince = now;
  // One millisecond past the second, so that the look after the wait sees
  // the new second rather than the last moments of the old one.
  IdleWait(now - idleSince < kShortSlicesFor ? kPollSliceMs : MsToNextSecond() + 1);
  return false;
}

bool KeyPeek(uint8_t& ch, uint8_t& scan) {
  if (pendingScan) return false;
  Feed();
  if (RingEmpty()) return false;
  ch = ring.ch[ring.head];
  scan = ring.scan[ring.head];
  return true;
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
  idleSince = Clock::time_point{};
}

int KeyboardRoom() { return (ring.head - ring.tail - 1 + kSlots) % kSlots; }

uint8_t& KeyboardFlags() { return flags; }

void SetKeyboardFeed(KeyboardFeed f) { feed = f; }

}  // namespace pc
