// Inside pc/hw: the first 8259 interrupt controller, as the BIOS programs
// it: edge-triggered, fully nested (IRQ 0 highest), vectors 8 to 15.
//
// An interrupt request is latched on a rising edge of its input. The CPU
// takes the highest-priority request that is not masked and has no request
// of equal or higher priority in service; taking it moves it in service,
// where it stays until an end-of-interrupt command. A request whose input
// stays high raises no new edge: a device has to let its line fall (a UART
// whose received character is read) before it can interrupt again.
#pragma once

#include <cstdint>

namespace pc::hw {

struct Pic8259 {
  uint8_t imr = 0xB8;     // mask register (port 0x21); the BIOS leaves 0xB8
  uint8_t irr = 0;        // requests latched
  uint8_t isr = 0;        // requests in service
  uint8_t inputs = 0;     // present level of the eight inputs
  bool readIsr = false;   // OCW3: port 0x20 reads ISR instead of IRR
};

void PicReset(Pic8259& pic);
// offset 0: port 0x20, offset 1: port 0x21.
uint8_t PicRead(Pic8259& pic, int offset);
void PicWrite(Pic8259& pic, int offset, uint8_t value);
// Sets the level of input irq (0 to 7); a rising edge latches a request.
void PicSetInput(Pic8259& pic, int irq, bool high);
// The request the CPU would take now, or -1.
int PicPending(const Pic8259& pic);
// The CPU takes the pending request: it moves in service. Returns its IRQ,
// or -1 when none is pending.
int PicAcknowledge(Pic8259& pic);

}  // namespace pc::hw
