// Alerts with the PC's own hardware at the node: the keyboard lock lights,
// the screen border, the video refresh, the speaker, and the incoming-call
// alert built from them.
//
// The lock operations read the BIOS keyboard flag byte (0040:0017) and write
// it back at once, changing only their own bit.
#pragma once

#include <cstdint>

namespace molvan {

void SetCapsLock(bool on);    // bit 0x40
void SetNumLock(bool on);     // bit 0x20
void SetScrollLock(bool on);  // bit 0x10
// The overscan colour: 0 normal, 4 while an event is acted on, 255 flashing.
void SetBorderColour(uint8_t colour);
// Screen refresh off and on: the screen goes dark and comes back with what
// video memory holds, including what was written while it was dark.
void VideoOff();
void VideoOn();
// A short burst while the phone rings: with RingFlash, up to ten steps of
// border flicker, lock lights in turn (Caps, Scroll, Num) and, with
// RingSound, a 100 Hz click; a waiting local key makes the current step the
// last and stays in the buffer. Always ends with border 0 and all three
// locks off.
void IncomingCallAlert();

}  // namespace molvan
