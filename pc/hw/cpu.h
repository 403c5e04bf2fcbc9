// The CPU as the kit's interrupt code sees it: the register block of a
// software interrupt call, the interrupt vector table, and the interrupt
// flag.
//
// Hardware interrupts (the serial ports' receive interrupts) run their
// handler on whichever thread brought the event: a line's reader thread
// when a byte arrives, or the kit's own thread when an instruction of its
// own made an interrupt deliverable (Enable, unmasking at the 8259, the
// UART's enable bits). All of it runs under one "CPU" lock: Disable takes it
// and Enable gives it back, and an interrupt is taken only with the lock,
// so a Disable .. Enable section and an interrupt handler exclude each
// other. The handler is entered with interrupts disabled, as on the PC; it
// may Enable (and Disable again before it acknowledges at the 8259).
#pragma once

#include <cstdint>

#include "pc/hw/cpu_lock.h"
#include "pc/hw/interrupt_due.h"

namespace pc {

// The 8086 general registers of a software interrupt call, 20 bytes.
struct Registers {
  uint16_t AX = 0, BX = 0, CX = 0, DX = 0, BP = 0, SI = 0, DI = 0, DS = 0, ES = 0, Flags = 0;

  uint8_t AL() const { return uint8_t(AX); }
  uint8_t AH() const { return uint8_t(AX >> 8); }
  void SetAL(uint8_t v) { AX = uint16_t((AX & 0xFF00) | v); }
  void SetAH(uint8_t v) { AX = uint16_t((AX & 0x00FF) | (v << 8)); }
  uint8_t BL() const { return uint8_t(BX); }
  uint8_t BH() const { return uint8_t(BX >> 8); }
  void SetBL(uint8_t v) { BX = uint16_t((BX & 0xFF00) | v); }
  void SetBH(uint8_t v) { BX = uint16_t((BX & 0x00FF) | (v << 8)); }
};
static_assert(sizeof(Registers) == 20);

// An interrupt handler: a plain procedure.
using InterruptHandler = void (*)();

// The vector table: 256 entries, all empty at power-on. An empty entry
// for a hardware interrupt acts as the BIOS's default handler (it only
// acknowledges the 8259).
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// cli and sti. Disabling when already disabled, or enabling when enabled,
// does nothing. Enable takes a pending interrupt at once. Inline, as the
// kit's driver does both around every character it sends: the thread the
// CPU lock favours takes and gives it with plain stores (cpu_lock.h).
inline void Disable() {
  if (!hw::tCpuHeld) hw::TakeCpu(true);
}
inline void Enable() {
  if (hw::tCpuHeld) hw::GiveCpu();
  hw::DeliverIfDue();
}
// Whether the calling thread runs with interrupts disabled.
inline bool InterruptsDisabled() { return hw::tCpuHeld; }

}  // namespace pc
