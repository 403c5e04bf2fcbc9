// Inside pc/hw, but seen by the units that include ports.h or cpu.h:
// whether an interrupt waits to be taken, which every port access and
// every Enable looks at on its way out (inline there), and the delivery
// behind it (machine.h).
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
