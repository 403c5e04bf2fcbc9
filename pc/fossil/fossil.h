// A resident FOSSIL driver (revision 5 function numbers) on INT 14h.
//
// It serves the serial ports that MOLVAN_COM<n> wires (pc/line); DX holds
// the port counted from 0 (DX 0 is COM1). The driver's first call for a
// wired port connects its line: a listen wiring waits there for its caller
// (the kit's first call is the initialise at start-up). For a port that is
// not wired the initialise call does not answer 0x1954, a read-ahead
// answers 0xFFFF, a receive answers AH 0x80 and the status shows no
// carrier; other calls leave the registers as they were.
//
// Functions:
//   00h set line parameters (AL: bits 7-5 speed, 000 19200, 001 38400,
//       010 300, 011 600, 100 1200, 101 2400, 110 4800, 111 9600; bits 4-3
//       parity, x0 none, 01 odd, 11 even; bit 2 two stop bits; bits 1-0 data
//       bits 5 to 8) -> AX status
//   01h transmit with wait (AL) -> AX status      0Bh transmit, no wait -> AX 1
//   02h receive with wait -> AH 0, AL the byte (AH 0x80 when the carrier is gone)
//   03h status -> AH: bit 0 input waiting, bit 5 room for output, bit 6
//       output all sent; AL: bit 7 carrier, 6 ring, 5 DSR, 4 CTS, bit 3 always set
//   04h initialise -> AX 0x1954, BH revision 5, BL highest function; raises DTR
//   05h deinitialise (the line and DTR stay)     06h DTR: AL 1 raise, 0 lower
//   08h flush output (wait until sent)   09h purge output   0Ah purge input
//   0Ch read-ahead -> AX 0xFFFF when nothing waits, else AH 0, AL the byte
//   0Fh flow control and 1Ah break are accepted and change nothing.
//   19h write block, no wait (CX bytes from the buffer at ES:DI) -> AX the
//       bytes taken: Int14Block.
// Output is buffered by the line and sent when the kit polls (status,
// read-ahead, receive), flushes, or pauses for a few milliseconds.
#pragma once

#include "pc/hw/cpu.h"

namespace pc {

void Int14(Registers& r);
// The block calls: on the PC, ES:DI held the buffer's address; here the
// buffer is handed beside the registers. Other functions act as Int14.
void Int14Block(Registers& r, const char* buffer);

}  // namespace pc
