// The front ends' shared hooks.
#include "pc/front/hub.h"

#include "pc/dos/idle.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

namespace pc {

namespace {

constexpr int kMaxFrontEnds = 4;
// The first count entries are in use, in the order of registration; the hub does not own them.
const FrontEndHooks* frontEnds[kMaxFrontEnds];
int count;

void Feed() {
  for (int i = 0; i < count; ++i)
    if (frontEnds[i]->feed) frontEnds[i]->feed();
}

void Idle() {
  for (int i = 0; i < count; ++i)
    if (frontEnds[i]->idle) frontEnds[i]->idle();
}

void Heavy() {
  for (int i = 0; i < count; ++i)
    if (frontEnds[i]->heavy) frontEnds[i]->heavy();
}

}  // namespace

void HubAdd(const FrontEndHooks* hooks) {
  for (int i = 0; i < count; ++i)
    if (frontEnds[i] == hooks) return;
  // Null or a fifth front end is ignored without a word to the caller.
  if (!hooks || count == kMaxFrontEnds) return;
  frontEnds[count++] = hooks;
  SetKeyboardFeed(Feed);
  SetIdleHook(Idle);
  SetConsoleHook(Heavy);
}

void HubRemove(const FrontEndHooks* hooks) {
  bool removed = false;
  for (int i = 0; i < count && !removed; ++i) {
    if (frontEnds[i] != hooks) continue;
    // Closing the gap keeps the others in order and the used entries contiguous, as the loops
    // above expect.
    for (int j = i + 1; j < count; ++j) frontEnds[j - 1] = frontEnds[j];
    --count;
    removed = true;
  }
  // Removing something that was not registered leaves the PC's hooks alone.
  if (removed && count == 0) {
    SetKeyboardFeed(nullptr);
    SetIdleHook(nullptr);
    SetConsoleHook(nullptr);
  }
}

}  // namespace pc
