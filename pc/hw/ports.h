// The PC's I/O port space, as IN and OUT instructions reach it.
//
// Decoded ports: the first 8259 interrupt controller at 0x20 (command) and
// 0x21 (mask), and an 8250 UART at each base of the serial port table,
// registers base+0 to base+7:
//   COM1 0x3F8 IRQ 4   COM2 0x2F8 IRQ 3   COM3 0x3E8 IRQ 4   COM4 0x2E8 IRQ 3
//   COM5 0x4220 IRQ 3  COM6 0x4228 IRQ 3  COM7 0x5220 IRQ 3  COM8 0x5228 IRQ 3
// (the 8259 delivers IRQ n on vector 8 + n). A UART talks to what
// MOLVAN_COM<n> wires to its port (pc/line); an unwired UART is silent: no
// data, no carrier, no clear-to-send. A port nothing decodes reads as no
// device, 0x00 (no carrier, no ring, no data behind a mistyped UART base),
// and ignores writes.
//
// A wired UART connects its line at the first access to any of its
// registers (the driver's open is the first): a listen wiring waits there
// for its caller, connect dials.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/hw/uart_direct.h"

namespace pc {

namespace hw {
// The accesses that take a lock, wire a port or are traced (ports.cc).
uint8_t InPortSlow(uint16_t port);
void OutPortSlow(uint16_t port, uint8_t value);
}  // namespace hw

// Inline, for what a driver polls on every character it sends on a UART
// that takes it lock-free (UartDirect::direct, uart_run.h): a few loads
// and a store. Everything else goes out of line.
//
// A lock-free access changes no interrupt state, and only a UART on a line
// with a reader thread takes them, a thread that takes the interrupts of
// what it brings itself (cpu.h). So these end without looking for a due
// interrupt, as the slow ones, which may raise one, do.
inline uint8_t InPort(uint16_t port) {
  uint8_t v;
  if (hw::UartDirectRead(hw::UartDirectAt(port), port & 7, v)) return v;
  return hw::InPortSlow(port);
}

inline void OutPort(uint16_t port, uint8_t value) {
  if (hw::UartDirectWrite(hw::UartDirectAt(port), port & 7, value)) return;
  hw::OutPortSlow(port, value);
}

// The eight ports from `base`, looked up once: InPort(block, offset) is
// InPort(base + offset), and OutPort(block, offset, value) is
// OutPort(base + offset, value), without finding the device again. For a
// driver that polls a UART's registers on every character it sends.
struct PortBlock {
  uint16_t base = 0;
  // The UART whose registers are base+0 to base+7, or the stand-in for none.
  hw::UartDirect* uart = &hw::NoUart();
};
inline PortBlock PortBlockAt(uint16_t base) {
  return PortBlock{base, base % 8 == 0 ? &hw::UartDirectAt(base) : &hw::NoUart()};
}

// REQUIRES: 0 <= offset < 8.
inline uint8_t InPort(const PortBlock& block, int offset) {
  uint8_t v;
  if (hw::UartDirectRead(*block.uart, offset, v)) return v;
  return hw::InPortSlow(uint16_t(block.base + offset));
}

inline void OutPort(const PortBlock& block, int offset, uint8_t value) {
  if (hw::UartDirectWrite(*block.uart, offset, value)) return;
  hw::OutPortSlow(uint16_t(block.base + offset), value);
}

// Stepped mode, for tests: interrupts are delivered only inside
// PumpInterrupts, on the calling thread, and lines have no reader threads.
// Set it before the first port access of a test (HwReset keeps it).
void SetInterruptStepping(bool stepped);
// Reads what the wired lines have, moves it into the UARTs and delivers
// every interrupt that becomes due, until none is left. In stepped mode
// this is the only place interrupts are taken; otherwise it only hastens
// what the reader threads do.
void PumpInterrupts();

// Power-on state for tests: every UART reset and unwired (lines closed and
// forgotten), the 8259 mask as the BIOS leaves it (0xB8), nothing in
// service, the vector table empty, interrupts enabled on this thread.
void HwReset();

// A record of port accesses, for tests that check a driver's order of
// register reads and writes.
struct PortAccess {
  bool write;
  uint16_t port;
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};
void PortTraceStart();
// The accesses since PortTraceStart (tracing goes on).
std::vector<PortAccess> PortTrace();
void PortTraceStop();

}  // namespace pc
