// Inside pc/hw, but seen by every unit that includes ports.h: what the
// port space's lock-free accesses need, so that they can be inline there
// (the kit's driver makes four of them for every character it sends). It
// is the least of the machine that they touch: the serial port table and
// the lookup from a port to its UART, and the part of a UART that is read
// and written without the bus lock (the registers a driver polls and the
// transmit run of uart_run.h). The rest of the chip (uart8250.h) and the
// machine (machine.h) stay inside pc/hw.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "pc/hw/cpu_lock.h"
#include "pc/hw/uart8250_registers.h"

namespace pc {
struct Line;
}

namespace pc::hw {

constexpr int kSerialPorts = 8;

struct SerialPortRow {
  uint16_t base;
  int irq;
};
// The serial port table: COM1 to COM8.
constexpr SerialPortRow kSerialPortTable[kSerialPorts] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}, {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3},
};

// The UART at each group of eight ports (port / 8) by one load, as 1 + its
// index in the table, 0 where none is (each base of the table is a
// multiple of 8).
static_assert([] {
  for (const SerialPortRow& r : kSerialPortTable) {
    if (r.base % 8 != 0) return false;
  }
  return true;
}());
constexpr int kPortGroups = 0x10000 / 8;
inline constexpr std::array<uint8_t, kPortGroups> kUartAtGroup = [] {
  std::array<uint8_t, kPortGroups> at{};
  for (int i = 0; i < kSerialPorts; ++i) at[kSerialPortTable[i].base / 8] = uint8_t(i + 1);
  return at;
}();

// The part of a UART (Uart8250 is one) that the port space reaches without
// the bus lock.
struct UartDirect {
  // Written under the bus lock; read without it by the port space, which
  // passes over a write of the value MCR already holds (the driver's write
  // before every character), as that changes nothing.
  std::atomic<uint8_t> mcr{kMcrDtr | kMcrRts};  // as UartReset leaves it
  // Read without the bus lock by a holding register check (uart_run.h).
  std::atomic<uint8_t> lsr{kLsrThrEmpty | kLsrTxEmpty};
  // The port space may take the lock-free accesses below without a
  // further look: gathers, wired and not traced (set with `gathers`).
  std::atomic<bool> direct{false};
  // Writes to the holding register may gather: a run line, DLAB off and
  // no transmitter interrupt enabled (set under the bus lock).
  std::atomic<bool> gathers{false};
  // The line had room when it took the last run: the holding register
  // shows empty without asking it.
  std::atomic<bool> runRoom{true};
  // What an MSR read returns while nothing has changed since the last
  // sample (modemSeen with no delta), -1 while a delta waits. Set under the
  // bus lock wherever the MSR's state changes.
  std::atomic<int16_t> msrQuiet{0};

  // The transmit run (uart_run.h): what the driver wrote to the holding
  // register and the line has not taken yet, bytes [runTail, runHead) of
  // run. The writer, who holds the CPU, alone adds and moves runHead; a
  // hand-off, under the UART's runMu, moves runTail (and both back to 0
  // once full).
  static constexpr uint32_t kRunBytes = 4096;
  std::atomic<uint32_t> runHead{0};
  std::atomic<uint32_t> runTail{0};
  // The line that takes runs; null while the UART hands every byte on.
  std::atomic<Line*> runLine{nullptr};
  uint8_t run[kRunBytes]{};  // zero in the machine's untouched pages: a UART that sends nothing costs no memory
};

// The machine's UARTs (machine.h) by 1 + their index in the table, and at
// 0 a stand-in for the ports that no UART decodes, which never takes the
// lock-free way (`direct` stays false), so that a look-up needs no test.
extern UartDirect* const gUartDirect[kSerialPorts + 1];
inline UartDirect& NoUart() { return *gUartDirect[0]; }

// The UART whose registers include `port`, or NoUart().
inline UartDirect& UartDirectAt(uint16_t port) { return *gUartDirect[kUartAtGroup[port >> 3]]; }

// The accesses below run on every character a driver sends: inline. See
// uart_run.h for when each may take no lock.

// An LSR or MSR read answered without a lock; false when it needs the bus.
// REQUIRES: the UART gathers.
inline bool UartRunReadGathering(UartDirect& u, int offset, uint8_t& value) {
  if (offset == kLsr) {
    if (!u.runRoom.load(std::memory_order_relaxed)) return false;
    value = uint8_t(u.lsr.load(std::memory_order_relaxed) | kLsrThrEmpty | kLsrTxEmpty);
    return true;
  }
  if (offset == kMsr) {
    if (u.runHead.load(std::memory_order_relaxed) == u.runTail.load(std::memory_order_relaxed)) return false;
    const int16_t quiet = u.msrQuiet.load(std::memory_order_relaxed);
    if (quiet < 0) return false;
    value = uint8_t(quiet);
    return true;
  }
  return false;
}

// After a byte went in at `head`, the first of a run (the line's reader
// then keeps its time) or the last that fits (the run is handed over).
void UartRunWroteEdge(UartDirect& u, Line* line, uint32_t head);

// A write to the holding register gathered; false when it goes the slow
// way (a writer without the CPU, the run line gone). REQUIRES: the UART
// gathers.
inline bool UartRunWriteGathering(UartDirect& u, uint8_t value) {
  if (!tCpuHeld) return false;
  Line* line = u.runLine.load(std::memory_order_acquire);
  if (!line) return false;
  const uint32_t head = u.runHead.load(std::memory_order_relaxed);
  u.run[head] = value;
  u.runHead.store(head + 1, std::memory_order_release);
  if (head == u.runTail.load(std::memory_order_acquire) || head + 1 == UartDirect::kRunBytes)
    UartRunWroteEdge(u, line, head);
  return true;
}

// A read or write of the register at `offset` the lock-free way, when the
// UART takes it so (UartDirect::direct); false when it goes the slow way.
inline bool UartDirectRead(UartDirect& u, int offset, uint8_t& value) {
  return u.direct.load(std::memory_order_acquire) && UartRunReadGathering(u, offset, value);
}
inline bool UartDirectWrite(UartDirect& u, int offset, uint8_t value) {
  if (!u.direct.load(std::memory_order_acquire)) return false;
  // The byte joins the run, or the modem control register already holds
  // the value (no line changes, no interrupt output changes).
  if (offset == kRbrThr) return UartRunWriteGathering(u, value);
  return offset == kMcr && u.mcr.load(std::memory_order_relaxed) == (value & 0x1F);
}

}  // namespace pc::hw
