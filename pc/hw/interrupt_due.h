// Inside pc/hw, but seen by the units that include cpu.h: whether an
// interrupt waits to be taken, which every Enable (inline there) and every
// port access that may raise one look at on their way out, and the
// delivery behind it.
#pragma once

#include <atomic>

namespace pc::hw {

// The 8259 has a request the CPU would take (set under the bus lock by
// NoteInterruptState).
inline constinit std::atomic<bool> gInterruptPending{false};
// Interrupts are taken only inside PumpInterrupts (SetInterruptStepping).
inline constinit std::atomic<bool> gInterruptStepping{false};

// Takes every due interrupt on this thread: waits for the CPU, acknowledges
// at the 8259 and runs the vector's handler, until none is due. Returns at
// once when this thread has interrupts disabled. REQUIRES: neither the bus
// nor a line lock held.
void DeliverInterrupts();
// DeliverInterrupts unless stepping (where only PumpInterrupts delivers).
inline void DeliverIfDue() {
  if (gInterruptPending.load() && !gInterruptStepping.load()) DeliverInterrupts();
}

}  // namespace pc::hw
