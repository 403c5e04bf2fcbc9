#include "kit/serial/uart.h"

#include "kit/serial/sendwait.h"

#include "pc/dos/idle.h"
#include "pc/dos/system.h"
#include "pc/hw/ports.h"
#include "pc/hw/uart8250_registers.h"

namespace molvan {

UartDriver Uart;

namespace {

struct PortRow {
  uint16_t base;
  uint16_t irq;
};

constexpr PortRow kPortTable[8] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}, {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3},
};

using namespace pc::hw;  // the UART's register and bit names

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kPicEndOfInterrupt = 0x20;  // non-specific
constexpr uint8_t kXon = 17;
constexpr uint8_t kXoff = 19;

uint8_t In(uint16_t reg) { return pc::InPort(uint16_t(Uart.Base.load(std::memory_order_relaxed) + reg)); }
void Out(uint16_t reg, uint8_t v) { pc::OutPort(uint16_t(Uart.Base.load(std::memory_order_relaxed) + reg), v); }

uint16_t NextSlot(uint16_t slot) { return slot == kRxSlots - 1 ? 0 : uint16_t(slot + 1); }

void CloseAtExit() { UartClose(); }

}  // namespace

void UartReset() {
  Uart.IsOpen = false;
  Uart.RxHead = 0;
  Uart.RxTail = 0;
  Uart.RxCount = 0;
  Uart.TxHeld = false;
  Uart.CtsFlow = true;
}

uint8_t UartLineControl(uint8_t dataBits, char parity, uint8_t stopBits) {
  uint8_t lcr = 0;
  if (parity == 'E') lcr |= kLcrParity | kLcrEvenParity;
  if (parity == 'O') lcr |= kLcrParity;
  if (stopBits == 2) lcr |= kLcrTwoStopBits;
  lcr |= dataBits == 7 ? kLcr7Bits : kLcr8Bits;
  return lcr;
}

uint16_t UartDivisor(int32_t baud) { return baud > 0 ? uint16_t(kDivisorBase / baud) : 0; }

int UartPortNumber() {
  if (!Uart.IsOpen) return 0;
  for (int i = 0; i < 8; ++i)
    if (kPortTable[i].base == Uart.Base) return i + 1;
  return 0;
}

void UartOpen(int port, int32_t baud, uint16_t overrideBase, uint8_t overrideIrq, uint16_t overrideVector,
              uint8_t dataBits, char parity, uint8_t stopBits) {
  if (Uart.IsOpen) UartClose();
  uint16_t base, irq, vector;
  if (overrideIrq != 0) {
    base = overrideBase;
    irq = overrideIrq;
    vector = overrideVector;
  } else if (port >= 1 && port <= 8) {
    base = kPortTable[port - 1].base;
    irq = kPortTable[port - 1].irq;
    vector = uint16_t(irq + 8);
  } else {
    return;  // no table row: refused, nothing touched
  }
  Uart.Base = base;
  Uart.Irq = irq;
  Uart.Vector = vector;
  // Whatever way the program ends, the handler comes off the vector.
  pc::AddExitProc(CloseAtExit);

  Uart.SavedLcr = In(kLcr);
  Out(kLcr, UartLineControl(dataBits, parity, stopBits));
  Uart.SavedVector = pc::GetIntVec(uint8_t(vector));
  pc::SetIntVec(uint8_t(vector), UartReceiveHandler);
  pc::Disable();
  Out(kLcr, In(kLcr) & ~kLcrDlab);
  (void)In(kLsr);
  (void)In(kRbrThr);
  Uart.SavedPicMask = pc::InPort(kPicMask);
  // Only the first controller is served: a line above 7 is not unmasked.
  uint8_t enable = irq < 8 ? uint8_t(~(1u << irq)) : 0xFF;
  pc::OutPort(kPicMask, Uart.SavedPicMask & enable);
  Uart.SavedIer = In(kIer);
  Out(kIer, kIerReceived);
  Out(kMcr, In(kMcr) | kMcrOut2);
  pc::Enable();
  uint8_t dlab = In(kLcr) | kLcrDlab;
  Out(kLcr, dlab);
  uint16_t divisor = UartDivisor(baud);
  Out(kDivisorLow, uint8_t(divisor & 0xFF));
  Out(kDivisorHigh, uint8_t(divisor >> 8));
  Out(kLcr, dlab & ~kLcrDlab);
  Uart.IsOpen = true;
}

void UartClose() {
  if (!Uart.IsOpen) return;
  pc::Disable();
  Out(kIer, Uart.SavedIer);
  Out(kLcr, Uart.SavedLcr);
  pc::OutPort(kPicMask, Uart.SavedPicMask);
  pc::Enable();
  pc::SetIntVec(uint8_t(Uart.Vector), Uart.SavedVector);
  Uart.IsOpen = false;
}

bool UartCharReady() { return Uart.RxCount.load(std::memory_order_acquire) != 0; }

char UartReadChar() {
  uint16_t tail = Uart.RxTail.load(std::memory_order_relaxed);
  char c = char(Uart.RxRing[tail]);
  Uart.RxTail.store(NextSlot(tail), std::memory_order_relaxed);
  Uart.RxCount.fetch_sub(1, std::memory_order_acq_rel);
  return c;
}

void UartPurgeInput() {
  while (UartCharReady()) (void)UartReadChar();
}

namespace {

// The waits of a send, out of line: each is entered only when its first
// look found the way blocked, and looks again as the loop it replaces did.
// Neither wait outlasts the carrier: with nobody on the line no CTS and
// no XON will ever come. Nor a termination request from the host, which
// the kit must reach its next poll to act on. While waiting the
// processor is given up.
[[gnu::noinline]] void WaitForCts() {
  while (UartCarrier() && !pc::PendingTerminationRequest()) {
    pc::IdleWait(1);
    if (In(kMsr) & kMsrCts) return;
  }
}

// Missing hardware never shows an empty transmitter; that wait too ends
// with the carrier. A caller who reads nothing keeps the transmitter
// full: the session goes on meanwhile (sendwait.h), and a closing one
// drops the line when its time is up.
[[gnu::noinline]] void WaitForTransmitter() {
  while (UartCarrier()) {
    if (!SendWait()) {
      Out(kMcr, 0);  // DTR, RTS and OUT2 off
      return;
    }
    if (In(kLsr) & kLsrThrEmpty) return;
  }
}

[[gnu::noinline]] void WaitWhileHeld() {
  while (Uart.TxHeld.load() && !pc::PendingTerminationRequest()) {
    if (!UartCarrier()) {
      // No XON can come over a dropped line: the hold ends with it, so
      // that the rest of the output does not wait on the carrier test
      // character by character.
      Uart.TxHeld = false;
      return;
    }
    pc::IdleWait(10);
  }
}

// The UART's registers, looked up once for a string's characters. Only
// UartOpen moves them, which a send reaches, if ever, only through one of
// its waits (the session's hook): they are looked up again after each.
pc::PortBlock Registers() { return pc::PortBlockAt(Uart.Base.load(std::memory_order_relaxed)); }

// One character: inline, so that a string's characters go in one loop.
[[gnu::always_inline]] inline void Send(pc::PortBlock& port, char c) {
  if (!Uart.IsOpen) return;
  pc::OutPort(port, kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  if (Uart.CtsFlow && !(pc::InPort(port, kMsr) & kMsrCts)) {
    WaitForCts();
    port = Registers();
  }
  if (!(pc::InPort(port, kLsr) & kLsrThrEmpty)) {
    WaitForTransmitter();
    port = Registers();
  }
  if (Uart.TxHeld.load()) {
    WaitWhileHeld();
    port = Registers();
  }
  pc::Disable();
  pc::OutPort(port, kRbrThr, uint8_t(c));
  pc::Enable();
}

}  // namespace

void UartSendChar(char c) {
  pc::PortBlock port = Registers();
  Send(port, c);
}

void UartSendString(std::string_view s) {
  pc::PortBlock port = Registers();
  for (char c : s) Send(port, c);
}

bool UartCarrier() {
  if (!Uart.IsOpen) return false;
  for (int i = 0; i < 1000; ++i) {
    if (In(kMsr) & kMsrCarrier) return true;
  }
  return false;
}

bool UartRing() { return Uart.IsOpen && (In(kMsr) & kMsrRing); }

void UartHangUp() {
  if (!Uart.IsOpen) return;
  Out(kMcr, 0);  // DTR, RTS and OUT2 off
  pc::Delay(1000);
  Out(kMcr, kMcrDtr | kMcrRts);
}

void UartReceiveHandler() {
  pc::Enable();
  if (Uart.RxCount.load(std::memory_order_acquire) >= kRxLimit) {
    // The ring is full: the character is dropped, but it is taken from the
    // UART, so that its interrupt line falls and the next character
    // interrupts again once the reader has made room.
    (void)In(kRbrThr);
  } else {
    uint8_t c = In(kRbrThr);
    if (c == kXoff) {
      Uart.TxHeld = true;
    } else if (c == kXon) {
      Uart.TxHeld = false;
    } else {
      Uart.TxHeld = false;
      uint16_t head = Uart.RxHead.load(std::memory_order_relaxed);
      Uart.RxRing[head] = c;
      Uart.RxHead.store(NextSlot(head), std::memory_order_relaxed);
      Uart.RxCount.fetch_add(1, std::memory_order_acq_rel);
    }
  }
  pc::Disable();
  pc::OutPort(kPicCommand, kPicEndOfInterrupt);
}

}  // namespace molvan
