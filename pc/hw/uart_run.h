// Inside pc/hw: a UART's transmit run. On a line with a reader thread what
// the driver writes to the transmitter gathers in the UART and reaches the
// line a run at a time, under one line lock, instead of a lock round trip
// for every byte. A run is handed over
//   - when it is full (Uart8250::kRunBytes),
//   - before any other access to the chip that takes the bus lock (DTR
//     dropped for a hang-up, a new format, an LSR read that must ask the
//     line, a received byte read), so that nothing overtakes the bytes
//     written before it,
//   - when the line asks: its reader thread once the run has waited as
//     long as unsent output may (a lone keystroke's echo goes out as soon
//     as it would have byte by byte), its flush and its close.
// Bytes keep their order: one hand-off at a time, under the UART's runMu.
//
// Three accesses take no lock at all while the UART gathers, which is
// where a polling driver spends its time: a write to the holding register
// by a writer that holds the CPU (the kit's driver writes with interrupts
// disabled, so writers exclude each other), an LSR read while the line had
// room when it last took a run (the holding register shows empty, as it
// did before), and an MSR read while a run gathers and nothing has changed
// since the modem lines were last sampled. The line tells the UART of a
// carrier or clear-to-send it notices (the listener samples the lines under
// the bus lock); what only a look at the host shows (a tty's modem lines, a
// second caller ringing) shows at most one run late.
//
// Locks, in order: the CPU, runMu, a line's lock. Nothing here waits for
// the bus lock while it holds runMu.
#pragma once

#include <cstdint>

#include "pc/hw/uart8250.h"
#include "pc/hw/uart_direct.h"
#include "pc/line/line.h"

namespace pc::hw {

// Offers the UART's runs to its connected line; from then on writes
// gather when the line keeps the time for them (it has a reader thread).
// REQUIRES: no lock held; the bus lock's holder then sets `line` and calls
// UartNoteRegisters.
void UartRunAttach(Uart8250& u, Line* line);
// Hands what was gathered over and stops gathering (a reset).
// REQUIRES: no lock held.
void UartRunDetach(Uart8250& u);
// Hands the run to the line. Without `wait` it passes while another
// hand-off is under way. True when it handed anything over or passed.
bool UartRunHandOff(Uart8250& u, bool wait);

// The accesses below run on every character a driver sends: inline. The
// lock-free ones that the port space takes inline (UartRunReadGathering,
// UartRunWriteGathering) are in uart_direct.h.

inline bool UartRunRead(Uart8250& u, int offset, uint8_t& value) {
  return u.gathers.load(std::memory_order_relaxed) && UartRunReadGathering(u, offset, value);
}

// UartRunWriteGathering, or false when no run line, DLAB or the
// transmitter interrupt keeps the UART from gathering.
inline bool UartRunWrite(Uart8250& u, uint8_t value) {
  return u.gathers.load(std::memory_order_relaxed) && UartRunWriteGathering(u, value);
}

// Hands the run over when one gathers (before a slow access).
inline void UartRunFlush(Uart8250& u) {
  if (u.runHead.load(std::memory_order_relaxed) != u.runTail.load(std::memory_order_relaxed)) UartRunHandOff(u, true);
}

}  // namespace pc::hw
