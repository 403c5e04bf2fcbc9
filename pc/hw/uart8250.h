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

namespace pc {
struct Line;
}

namespace pc::hw {

struct Uart8250 {
  int port = 0;            // COM number 1 to 8
  uint16_t base = 0;
  int irq = 0;
  // Registers.
  uint8_t rbr = 0;
  uint8_t ier = 0;
  uint8_t iir = kIirNone;
  uint8_t lcr = 0;
  // Written under the bus lock; read without it by the port space, which
  // passes over a write of the value MCR already holds (the driver's write
  // before every character), as that changes nothing.
  std::atomic<uint8_t> mcr{kMcrDtr | kMcrRts};  // as UartReset leaves it
  // Read without the bus lock by a holding register check (uart_run.h).
  std::atomic<uint8_t> lsr{kLsrThrEmpty | kLsrTxEmpty};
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

  // The transmit run (uart_run.h): what the driver wrote to the holding
  // register and the line has not taken yet, bytes [runTail, runHead) of
  // run. The writer, who holds the CPU, alone adds and moves runHead; a
  // hand-off, under runMu, moves runTail (and both back to 0 once full).
  static constexpr uint32_t kRunBytes = 4096;
  std::mutex runMu;
  std::atomic<uint32_t> runHead{0};
  std::atomic<uint32_t> runTail{0};
  uint8_t run[kRunBytes]{};  // zero in the machine's untouched pages: a UART that sends nothing costs no memory
  // The line that takes runs; null while the UART hands every byte on.
  std::atomic<Line*> runLine{nullptr};
  // Writes to the holding register may gather: a run line, DLAB off and
  // no transmitter interrupt enabled (set under the bus lock).
  std::atomic<bool> gathers{false};
  // The line had room when it took the last run: the holding register
  // shows empty without asking it.
  std::atomic<bool> runRoom{true};
  // The port space traces this UART's accesses (set under the bus lock).
  bool traced = false;
  // The port space may take the lock-free accesses of uart_run.h without
  // a further look: gathers, wired and not traced (set with `gathers`).
  std::atomic<bool> direct{false};
  // What an MSR read returns while nothing has changed since the last
  // sample (modemSeen with no delta), -1 while a delta waits. Set under the
  // bus lock wherever the MSR's state changes.
  std::atomic<int16_t> msrQuiet{0};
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
