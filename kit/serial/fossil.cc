#include "kit/serial/fossil.h"

#include <algorithm>

#include "kit/core/messages.h"
#include "kit/serial/sendwait.h"
#include "kit/util/util.h"
#include "pc/dos/system.h"
#include "pc/fossil/fossil.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

enum : uint8_t {
  kSetLine = 0x00,
  kTransmit = 0x01,
  kReceive = 0x02,
  kStatus = 0x03,
  kInitialise = 0x04,
  kDtr = 0x06,
  kPeek = 0x0C,
  kWriteBlock = 0x19,
};

pc::Registers Call(uint8_t port, uint8_t function, uint8_t al = 0) {
  pc::Registers r;
  r.SetAH(function);
  r.SetAL(al);
  r.DX = uint16_t(port - 1);
  pc::Int14(r);
  return r;
}

[[noreturn]] void DriverMissing() {
  pc::TextMode(pc::kModeCO80);
  pc::LocalMessageLine(FitText("MOLVAN BBS System v1.0 - the MOLVAN door kit", 76, true).view());
  pc::LocalMessageLine(MessageRule().view());
  pc::LocalMessageLine("\xFE BBS closed with errors.");
  pc::LocalMessageLine("\xFE Fossil driver is not loaded.");
  pc::Exit(1);
}

}  // namespace

uint8_t FossilParameter(int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
  uint8_t p = 0;
  switch (speed) {
    case 150: p = 0x20; break;
    case 300: p = 0x40; break;
    case 600: p = 0x60; break;
    case 1200: p = 0x80; break;
    case 2400: p = 0xA0; break;
    case 4800: p = 0xC0; break;
    case 9600: p = 0xE0; break;
    default: break;
  }
  switch (dataBits) {
    case 6: p += 0x01; break;
    case 7: p += 0x02; break;
    case 8: p += 0x03; break;
    default: break;
  }
  if (parity == 'O' || parity == 'o') p += 0x08;
  if (parity == 'E' || parity == 'e') p += 0x18;
  if (stopBits == 2) p += 0x04;
  return p;
}

void FossilCheck(uint8_t port) {
  if (Call(port, kInitialise).AX != 0x1954) DriverMissing();
}

void FossilSetLine(uint8_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
  if (speed == 0) return;
  Call(port, kSetLine, FossilParameter(speed, dataBits, parity, stopBits));
}

bool FossilCharReady(uint8_t port) { return Call(port, kPeek).AX != 0xFFFF; }

bool FossilRing(uint8_t port) {
  pc::Registers r = Call(port, kPeek);
  return r.AX != 0xFFFF && r.AL() == 13;
}

char FossilReadChar(uint8_t port) { return char(Call(port, kReceive).AL()); }

bool FossilCarrier(uint8_t port) { return Call(port, kStatus).AL() & 0x80; }

void FossilSetDtr(uint8_t port, bool raise) { Call(port, kDtr, raise ? 1 : 0); }

namespace {

// Waits while the driver has no room to send (status bit 13): the session
// goes on meanwhile (sendwait.h). False when a closing session's time is
// up; the line is then dropped.
bool WaitForRoom(uint8_t port) {
  for (;;) {
    const uint16_t status = Call(port, kStatus).AX;
    if ((status & 0x2000) || !(status & 0x80)) return true;
    if (!SendWait()) {
      FossilSetDtr(port, false);
      return false;
    }
  }
}

}  // namespace

// What function 08h does (wait until the driver's buffer is empty), in the
// kit's own loop, so that a caller who reads nothing does not hold it.
void FossilFlushOutput(uint8_t port) {
  for (;;) {
    const uint16_t status = Call(port, kStatus).AX;
    if ((status & 0x4000) || !(status & 0x80)) return;
    if (!SendWait()) {
      FossilSetDtr(port, false);
      return;
    }
  }
}

void FossilSendChar(uint8_t port, char c) {
  if (WaitForRoom(port)) Call(port, kTransmit, uint8_t(c));
}

void FossilSendString(uint8_t port, std::string_view s) {
  // The text in block writes, each taking as much as the driver's buffer
  // has room for; when it takes nothing, the driver is asked again once it
  // has room.
  while (!s.empty()) {
    pc::Registers r;
    r.SetAH(kWriteBlock);
    r.CX = uint16_t(std::min<size_t>(s.size(), 0xFFFF));
    r.DX = uint16_t(port - 1);
    pc::Int14Block(r, s.data());
    size_t taken = std::min<size_t>(r.AX, r.CX);
    if (taken == 0) {
      if (!WaitForRoom(port)) return;
      continue;
    }
    s.remove_prefix(taken);
  }
}

void FossilSendLine(uint8_t port, std::string_view s) {
  FossilSendString(port, s);
  FossilSendString(port, "\r\n");
}

bool FossilHangUp(uint8_t port) {
  FossilSetDtr(port, false);
  pc::Delay(600);
  FossilSetDtr(port, true);
  for (int round = 0; round < 3 && FossilCarrier(port); ++round) {
    FossilSendString(port, "+++");
    pc::Delay(3000);
    FossilSendLine(port, "ATH0");
    pc::Delay(3000);
  }
  return !FossilCarrier(port);
}

}  // namespace molvan
