// Inside pc/hw: the machine that the port space decodes to: the 8259, the
// eight UARTs, the bus lock over their registers, and interrupt delivery.
//
// Locks, always taken in this order: the CPU lock (Disable, delivery), the
// bus lock (chip registers), a line's lock (pc/line); a UART's run lock
// (uart_run.h) comes after the CPU and before a line, and is never held
// together with the bus. Nothing waits for the CPU while it holds the bus,
// a run or a line.
#pragma once

#include <atomic>
#include <mutex>

#include "pc/hw/pic8259.h"
#include "pc/hw/uart8250.h"

namespace pc::hw {

constexpr int kSerialPorts = 8;

struct Machine {
  std::mutex bus;
  Pic8259 pic;
  Uart8250 uarts[kSerialPorts];
  std::atomic<bool> pending{false};   // the 8259 has a request the CPU would take
  std::atomic<bool> stepped{false};
};

// Made once, at the first port access (ports.cc).
Machine* MakeMachine();
// Inline: every port access starts here, and the drivers poll their ports.
inline Machine& TheMachine() {
  static Machine* const m = MakeMachine();
  return *m;
}

// Recomputes `pending` from the 8259. REQUIRES: bus held.
void NoteInterruptState(Machine& m);

// Takes every due interrupt on this thread: waits for the CPU, acknowledges
// at the 8259 and runs the vector's handler, until none is due. Returns at
// once when this thread has interrupts disabled. REQUIRES: neither the bus
// nor a line lock held.
void DeliverInterrupts();
// DeliverInterrupts unless stepping (where only PumpInterrupts delivers).
// Inline: it ends every port access.
inline void DeliverIfDue() {
  Machine& m = TheMachine();
  if (m.pending.load() && !m.stepped.load()) DeliverInterrupts();
}

// Back to power-on for the CPU part: empty vectors, interrupts enabled on
// this thread.
void CpuReset();

}  // namespace pc::hw
