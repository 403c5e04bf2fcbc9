// Inside pc/hw: the 8250 UART of one serial port.
//
// One record of the chip's registers; one read and one write procedure, each
// a switch on the register offset, with the divisor latch under DLAB handled
// inline. UartUpdateIrq is the one place that derives the interrupt state
// (IIR and the interrupt output); every side effect ends by calling it.
// The chip sees the outside only through its line (pc/line): it takes one
// received byte whenever its receive buffer is empty, hands what is written
// to the transmitter on (the transmitter is empty while the line has room),
// reads the modem lines and sets DTR and RTS. No FIFO, no internal loopback.
// On a line with a reader thread the bytes written go to the line in runs
// (uart_run.h); otherwise each at once.
//
// Every procedure here runs with the machine's bus lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "pc/hw/uart8250_registers.h"
#include "pc/hw/uart_direct.h"

namespace pc {
struct Line;
}

namespace pc::hw {

// The lock-free part, which the port space reaches inline, is UartDirect
// (uart_direct.h).
struct Uart8250 : UartDirect {
  int port = 0;            // COM number 1 to 8
  uint16_t base = 0;
  int irq = 0;
  // Registers (MCR and LSR, which are read without the bus lock, are
  // UartDirect's).
  uint8_t rbr = 0;
  uint8_t ier = 0;
  uint8_t iir = kIirNone;
  uint8_t lcr = 0;
  uint8_t scr = 0;
  uint16_t divisor = 0;
  uint8_t msrDelta = 0;    // MSR bits 0-3, gathered since MSR was last read
  uint8_t modemSeen = 0;   // MSR bits 4-7 when last sampled
  bool thrEmptyPending = false;  // the transmitter-empty interrupt is due
  bool irqOut = false;     // the interrupt output to the 8259 (gated by OUT2)
  // The line had room after the last byte written to the transmitter (it
  // looked when it took the byte): the next LSR read shows the holding
  // register empty without asking it again. Only room is remembered, never
  // fullness, so that a line that drains shows at the next read.
  std::atomic<bool> lineRoom{false};
  // The link.
  // The wiring was looked up; read before every access without the bus
  // lock (it is set once, under the bus lock, and cleared only by a reset).
  std::atomic<bool> wired{false};
  Line* line = nullptr;

  // The transmit run's lock (uart_run.h).
  std::mutex runMu;
  // The port space traces this UART's accesses (set under the bus lock).
  bool traced = false;
};

void UartReset(Uart8250& u);
uint8_t UartRead(Uart8250& u, int offset);
// Returns the byte to hand to the line (a write to the transmitter), or -1.
// The caller hands it on after releasing the bus lock.
int UartWrite(Uart8250& u, int offset, uint8_t value);
// Takes one byte from the line when the receive buffer is empty.
void UartReceive(Uart8250& u);
// Samples the modem lines and gathers their changes into the MSR deltas.
void UartSampleModem(Uart8250& u);
void UartUpdateIrq(Uart8250& u);
// Recomputes `gathers`, `direct` and `msrQuiet` after the registers or
// the wiring changed.
void UartNoteRegisters(Uart8250& u);

// Set by the machine: routes a UART's interrupt output to the 8259.
void RouteIrq(int irq);

}  // namespace pc::hw
