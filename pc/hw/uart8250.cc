#include "pc/hw/uart8250.h"

#include "pc/line/line.h"

namespace pc::hw {
namespace {

// Gives the line the format the registers describe, once DLAB is off (while
// the driver is between the two divisor bytes the speed means nothing yet).
void ApplyFormat(Uart8250& u) {
  if (!u.line || (u.lcr & kLcrDlab)) return;
  LineFormat f;
  f.speed = u.divisor ? kDivisorBase / u.divisor : 0;
  f.dataBits = 5 + (u.lcr & kLcrWordLength);
  f.stopBits = (u.lcr & kLcrTwoStopBits) ? 2 : 1;
  f.parity = (u.lcr & kLcrParity) ? ((u.lcr & kLcrEvenParity) ? 'E' : 'O') : 'N';
  LineSetFormat(u.line, f);
}

}  // namespace

void UartReset(Uart8250& u) {
  u.rbr = 0;
  u.ier = 0;
  u.iir = kIirNone;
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
  u.direct.store(gathers && u.wired.load(std::memory_order_relaxed) && !u.traced, std::memory_order_release);
  u.msrQuiet.store(int16_t(u.msrDelta ? -1 : u.modemSeen), std::memory_order_relaxed);
}

// The line status interrupt never has a cause: the link reports no
// overrun, parity or framing errors.
void UartUpdateIrq(Uart8250& u) {
  uint8_t iir = kIirNone;
  if ((u.ier & kIerReceived) && (u.lsr & kLsrDataReady)) {
    iir = kIirReceived;
  } else if ((u.ier & kIerThrEmpty) && u.thrEmptyPending) {
    iir = kIirThrEmpty;
  } else if ((u.ier & kIerModem) && u.msrDelta) {
    iir = kIirModem;
  }
  u.iir = iir;
  UartNoteRegisters(u);
  // The 8259 sees only the output's edges and levels: while it stands
  // still (most register accesses) there is nothing to route.
  const bool out = !(iir & kIirNone) && (u.mcr & kMcrOut2);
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
    now = uint8_t((m.cts ? kMsrCts : 0) | (m.dsr ? kMsrDsr : 0) | (m.ring ? kMsrRing : 0) |
                  (m.carrier ? kMsrCarrier : 0));
  }
  uint8_t changed = now ^ u.modemSeen;
  if (changed & kMsrCts) u.msrDelta |= kMsrDeltaCts;
  if (changed & kMsrDsr) u.msrDelta |= kMsrDeltaDsr;
  if ((changed & kMsrRing) && !(now & kMsrRing)) u.msrDelta |= kMsrRingEnded;
  if (changed & kMsrCarrier) u.msrDelta |= kMsrDeltaCarrier;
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
      if (v == kIirThrEmpty) {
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
