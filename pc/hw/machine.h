// Inside pc/hw: the machine that the port space decodes to: the 8259, the
// eight UARTs of the serial port table (uart_direct.h), the bus lock over
// their registers, and interrupt delivery (interrupt_due.h).
//
// Locks, always taken in this order: the CPU lock (Disable, delivery), the
// bus lock (chip registers), a line's lock (pc/line); a UART's run lock
// (uart_run.h) comes after the CPU and before a line, and is never held
// together with the bus. Nothing waits for the CPU while it holds the bus,
// a run or a line.
#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>

#include "pc/hw/interrupt_due.h"
#include "pc/hw/pic8259.h"
#include "pc/hw/uart8250.h"

namespace pc::hw {

// At power-on: every UART as UartReset leaves it, at its row of the table.
struct Machine {
  constexpr Machine() {
    for (int i = 0; i < kSerialPorts; ++i) {
      uarts[i].port = i + 1;
      uarts[i].base = kSerialPortTable[i].base;
      uarts[i].irq = kSerialPortTable[i].irq;
    }
  }
  std::mutex bus;
  Pic8259 pic;
  Uart8250 uarts[kSerialPorts];
};

// Initialised by the compiler, so that every port access (the drivers poll
// their ports) reaches it by its address, without a first-use test; never
// destroyed, so that a reader thread may still reach it while the program
// exits. A UART that sends nothing costs no memory for its run.
inline constinit Machine gMachine;
static_assert(std::is_trivially_destructible_v<Machine>);
inline Machine& TheMachine() { return gMachine; }

// Recomputes gInterruptPending (interrupt_due.h) from the 8259. REQUIRES:
// bus held.
void NoteInterruptState(Machine& m);

// Back to power-on for the CPU part: empty vectors, interrupts enabled on
// this thread.
void CpuReset();

}  // namespace pc::hw
