#include "pc/hw/pic8259.h"

namespace pc::hw {

void PicReset(Pic8259& pic) { pic = Pic8259{}; }

uint8_t PicRead(Pic8259& pic, int offset) {
  if (offset == 1) return pic.imr;
  return pic.readIsr ? pic.isr : pic.irr;
}

void PicWrite(Pic8259& pic, int offset, uint8_t v) {
  if (offset == 1) {
    pic.imr = v;
    return;
  }
  if (v & 0x10) return;  // ICW1: the BIOS's initialisation stands; a new one is not modelled
  if ((v & 0x18) == 0x08) {  // OCW3
    if (v & 0x02) pic.readIsr = v & 0x01;
    return;
  }
  switch (v & 0xE0) {
    case 0x20:  // non-specific EOI: the highest-priority request in service ends
      for (int n = 0; n < 8; ++n) {
        if (pic.isr & (1 << n)) {
          pic.isr = uint8_t(pic.isr & ~(1 << n));
          break;
        }
      }
      break;
    case 0x60:  // specific EOI
      pic.isr = uint8_t(pic.isr & ~(1 << (v & 7)));
      break;
    default:
      break;
  }
}

void PicSetInput(Pic8259& pic, int irq, bool high) {
  uint8_t bit = uint8_t(1 << irq);
  if (high && !(pic.inputs & bit)) pic.irr |= bit;
  pic.inputs = high ? uint8_t(pic.inputs | bit) : uint8_t(pic.inputs & ~bit);
}

int PicPending(const Pic8259& pic) {
  uint8_t wanted = pic.irr & uint8_t(~pic.imr);
  for (int n = 0; n < 8; ++n) {
    if (pic.isr & (1 << n)) return -1;  // in service: blocks itself and every lower priority
    if (wanted & (1 << n)) return n;
  }
  return -1;
}

int PicAcknowledge(Pic8259& pic) {
  int n = PicPending(pic);
  if (n >= 0) {
    pic.irr = uint8_t(pic.irr & ~(1 << n));
    pic.isr = uint8_t(pic.isr | (1 << n));
  }
  return n;
}

}  // namespace pc::hw
