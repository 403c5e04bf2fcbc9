#include "pc/hw/uart8250.h"

#include "pc/line/line.h"

namespace pc::hw {
namespace {

enum : uint8_t {
  kLsrDataReady = 0x01,
  kLsrThrEmpty = 0x20,
  kLsrTxEmpty = 0x40,
  kLcrDlab = 0x80,
  kMcrDtr = 0x01,
  kMcrRts = 0x02,
  kMcrOut2 = 0x08,
  kIerReceived = 0x01,
  kIerThrEmpty = 0x02,
  kIerModem = 0x08,  // (bit 2, line status, never has a cause: the link
                     // reports no overrun, parity or framing errors)
};

// Gives the line the format the registers describe, once DLAB is off (while
// the driver is between the two divisor bytes the speed means nothing yet).
void ApplyFormat(Uart8250& u) {
  if (!u.line || (u.lcr & kLcrDlab)) return;
  LineFormat f;
  f.speed = u.divisor ? 115200L / u.divisor : 0;
  f.dataBits = 5 + (u.lcr & 0x03);
  f.stopBits = (u.lcr & 0x04) ? 2 : 1;
  f.parity = (u.lcr & 0x08) ? ((u.lcr & 0x10) ? 'E' : 'O') : 'N';
  LineSetFormat(u.line, f);
}

}  // namespace

void UartReset(Uart8250& u) {
  u.rbr = 0;
  u.ier = 0;
  u.iir = 0x01;
  u.lcr = 0;
  // A datasheet reset clears MCR, which would hang up the caller; the door
  // starts with DTR and RTS as the board left them: raised.
  u.mcr = kMcrDtr | kMcrRts;
  u.lsr = kLsrThrEmpty | kLsrTxEmpty;
  u.scr = 0;
  u.divisor = 0;
  u.msrDelta = 0;
  u.modemSeen = 0;
  u.thrEmptyPending = false;
  u.irqOut = false;
  u.lineRoom.store(false, std::memory_order_relaxed);
  u.wired.store(false, std::memory_order_release);
  u.line = nullptr;
  u.runLine.store(nullptr, std::memory_order_relaxed);
  u.runHead.store(0, std::memory_order_relaxed);
  u.runTail.store(0, std::memory_order_relaxed);
  u.runRoom.store(true, std::memory_order_relaxed);
  UartNoteRegisters(u);
}

void UartNoteRegisters(Uart8250& u) {
  const bool gathers = u.runLine.load(std::memory_order_relaxed) && !(u.lcr & kLcrDlab) && !(u.ier & kIerThrEmpty);
  u.gathers.store(gathers, std::memory_order_relaxed);
  u.msrQuiet.store(int16_t(u.msrDelta ? -1 : u.modemSeen), std::memory_order_relaxed);
}

void UartUpdateIrq(Uart8250& u) {
  uint8_t iir = 0x01;
  if ((u.ier & kIerReceived) && (u.lsr & kLsrDataReady)) {
    iir = 0x04;
  } else if ((u.ier & kIerThrEmpty) && u.thrEmptyPending) {
    iir = 0x02;
  } else if ((u.ier & kIerModem) && u.msrDelta) {
    iir = 0x00;
  }
  u.iir = iir;
  UartNoteRegisters(u);
  // The 8259 sees only the output's edges and levels: while it stands
  // still (most register accesses) there is nothing to route.
  const bool out = !(iir & 0x01) && (u.mcr & kMcrOut2);
  if (out == u.irqOut) return;
  u.irqOut = out;
  RouteIrq(u.irq);
}

void UartReceive(Uart8250& u) {
  if (!u.line || (u.lsr & kLsrDataReady)) return;
  int b = LineTake(u.line);
  if (b < 0) return;
  u.rbr = uint8_t(b);
  u.lsr |= kLsrDataReady;
  UartUpdateIrq(u);
}

void UartSampleModem(Uart8250& u) {
  uint8_t now = 0;
  if (u.line) {
    ModemLines m = LineModem(u.line);
    now = uint8_t((m.cts ? 0x10 : 0) | (m.dsr ? 0x20 : 0) | (m.ring ? 0x40 : 0) | (m.carrier ? 0x80 : 0));
  }
  uint8_t changed = now ^ u.modemSeen;
  if (changed & 0x10) u.msrDelta |= 0x01;                      // delta CTS
  if (changed & 0x20) u.msrDelta |= 0x02;                      // delta DSR
  if ((changed & 0x40) && !(now & 0x40)) u.msrDelta |= 0x04;   // trailing edge of ring
  if (changed & 0x80) u.msrDelta |= 0x08;                      // delta carrier
  u.modemSeen = now;
  UartUpdateIrq(u);
}

uint8_t UartRead(Uart8250& u, int offset) {
  switch (offset) {
    case kRbrThr: {
      if (u.lcr & kLcrDlab) return uint8_t(u.divisor);
      uint8_t v = u.rbr;
      u.lsr &= uint8_t(~kLsrDataReady);
      UartUpdateIrq(u);
      // The next byte follows at once; the interrupt line fell and rises
      // again, which the 8259 latches as a new request.
      UartReceive(u);
      return v;
    }
    case kIer:
      if (u.lcr & kLcrDlab) return uint8_t(u.divisor >> 8);
      return u.ier;
    case kIir: {
      uint8_t v = u.iir;
      if (v == 0x02) {
        u.thrEmptyPending = false;
        UartUpdateIrq(u);
      }
      return v;
    }
    case kLcr:
      return u.lcr;
    case kMcr:
      return u.mcr;
    case kLsr:
      // The holding register stays full while the line holds all the
      // output it takes: a caller who reads nothing holds the transmitter,
      // as a modem's full buffer does, and the driver waits in its own loop.
      if (u.line) {
        if (u.lineRoom.exchange(false, std::memory_order_relaxed)) {
          u.lsr |= kLsrThrEmpty | kLsrTxEmpty;
        } else if (LineOutputFull(u.line)) {
          u.lsr &= uint8_t(~(kLsrThrEmpty | kLsrTxEmpty));
        } else {
          u.lsr |= kLsrThrEmpty | kLsrTxEmpty;
        }
      }
      return u.lsr;
    case kMsr: {
      UartSampleModem(u);
      uint8_t v = uint8_t(u.modemSeen | u.msrDelta);
      u.msrDelta = 0;
      UartUpdateIrq(u);
      return v;
    }
    case kScr:
      return u.scr;
    default:
      return 0xFF;
  }
}

int UartWrite(Uart8250& u, int offset, uint8_t v) {
  switch (offset) {
    case kRbrThr:
      if (u.lcr & kLcrDlab) {
        u.divisor = uint16_t((u.divisor & 0xFF00) | v);
        return -1;
      }
      // The byte leaves at once, so the holding register is empty again
      // straight away: the interrupt line falls and rises.
      u.thrEmptyPending = false;
      UartUpdateIrq(u);
      u.thrEmptyPending = true;
      UartUpdateIrq(u);
      return v;
    case kIer:
      if (u.lcr & kLcrDlab) {
        u.divisor = uint16_t((u.divisor & 0x00FF) | (v << 8));
        return -1;
      }
      // Enabling the transmitter interrupt with the holding register empty
      // raises it at once, as on the 8250.
      if ((v & kIerThrEmpty) && !(u.ier & kIerThrEmpty)) u.thrEmptyPending = true;
      u.ier = v & 0x0F;
      UartUpdateIrq(u);
      return -1;
    case kIir:
      return -1;  // the FIFO control register of later chips; the 8250 has none
    case kLcr:
      u.lcr = v;
      ApplyFormat(u);
      UartNoteRegisters(u);
      return -1;
    case kMcr: {
      uint8_t old = u.mcr;
      u.mcr = v & 0x1F;
      if (u.line && ((old ^ u.mcr) & kMcrDtr)) LineSetDtr(u.line, u.mcr & kMcrDtr);
      if (u.line && ((old ^ u.mcr) & kMcrRts)) LineSetRts(u.line, u.mcr & kMcrRts);
      UartUpdateIrq(u);
      return -1;
    }
    case kScr:
      u.scr = v;
      return -1;
    default:
      return -1;  // LSR and MSR are read-only (their factory-test writes are not modelled)
  }
}

}  // namespace pc::hw
