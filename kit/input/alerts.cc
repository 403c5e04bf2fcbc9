/*
 * Drives the lock bits, border, refresh and speaker directly, and combines them into a ring alert
 * that leaves border and locks cleared whether or not it flashed.
 */
#include "kit/input/alerts.h"

#include "kit/core/session.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

void SetLockBit(uint8_t bit, bool on) {
  uint8_t& flags = pc::KeyboardFlags();
  flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit);
}

}  // namespace

void SetCapsLock(bool on) { SetLockBit(0x40, on); }
void SetNumLock(bool on) { SetLockBit(0x20, on); }
void SetScrollLock(bool on) { SetLockBit(0x10, on); }

void SetBorderColour(uint8_t colour) { pc::SetBorderColour(colour); }

void VideoOff() { pc::SetRefresh(false); }
void VideoOn() { pc::SetRefresh(true); }

void IncomingCallAlert() {
  if (NodeConfig.RingFlash) {
    for (int i = 1; i <= 10; ++i) {
      SetBorderColour(i % 2 ? 0 : 255);
      if (NodeConfig.RingSound) pc::Sound(100);
      // Each step also puts out the light of the step before: step 2 lights Scroll and clears
      // Caps, step 3 lights Num and clears Scroll.
      switch (i % 3) {
        case 0: SetNumLock(true); SetScrollLock(false); break;
        case 1: SetCapsLock(true); SetNumLock(false); break;
        default: SetScrollLock(true); SetCapsLock(false); break;
      }
      // The key is looked for while the click still sounds; leaving only after NoSound keeps the
      // speaker from staying on.
      const bool last = pc::KeyPressed();
      pc::NoSound();
      if (last) break;
    }
  }
  SetBorderColour(0);
  SetCapsLock(false);
  SetScrollLock(false);
  SetNumLock(false);
}

}  // namespace molvan
