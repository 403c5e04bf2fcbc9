#include "kit/serial/sendwait.h"

#include <chrono>

#include "pc/dos/idle.h"

namespace molvan {

namespace {

using Clock = std::chrono::steady_clock;

SendWaitHook gHook = nullptr;
bool gClosing = false;
Clock::time_point gClosingEnds;
bool gInHook = false;

// Clears the re-entry flag on every way out of the hook, a test's caught
// exit too.
struct InHook {
  InHook() { gInHook = true; }
  ~InHook() { gInHook = false; }
};

}  // namespace

void SetSendWaitHook(SendWaitHook hook) { gHook = hook; }

void SendWaitClosing() {
  if (gClosing) return;
  gClosing = true;
  gClosingEnds = Clock::now() + std::chrono::milliseconds(kClosingWaitMs);
}

void SendWaitReset() {
  gClosing = false;
  gInHook = false;
}

bool SendWait() {
  if (gClosing) {
    if (Clock::now() >= gClosingEnds) return false;
  } else if (gHook && !gInHook) {
    InHook guard;
    gHook();
  }
  pc::IdleWait(1);
  return true;
}

}  // namespace molvan
