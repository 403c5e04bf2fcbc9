// The port interface: every operation looks at BaudRate and PortType on
// each call and dispatches to the FOSSIL client or the UART driver.
#include "kit/serial/port.h"

#include "kit/core/session.h"
#include "kit/serial/callerrow.h"
#include "kit/serial/fossil.h"
#include "kit/serial/uart.h"
#include "kit/util/util.h"
#include "pc/line/line.h"

namespace molvan {

namespace {

enum class Driver { None, Fossil, Uart };

// The speed is tested first, so BaudRate 0 gives None even with PortType 2.
Driver Which() {
  if (int32_t(NodeConfig.BaudRate) == 0) return Driver::None;
  if (NodeConfig.PortType == 1) return Driver::Fossil;
  if (NodeConfig.PortType == 2) return Driver::Uart;
  return Driver::None;
}

uint8_t Port() { return NodeConfig.PortNumber; }

}  // namespace

// FossilCheck ends the program when no driver answers, so what follows this call can count on one.
void PortCheckDriver() {
  if (Which() == Driver::Fossil) FossilCheck(Port());
}

void PortOpen() {
  // This also turns row tracking off, so TrackCallerRow(true) has to come after the open.
  ResetCallerRow();
  switch (Which()) {
    case Driver::Fossil:
      FossilSetLine(Port(), NodeConfig.BaudRate, NodeConfig.DataBits, NodeConfig.Parity, NodeConfig.StopBits);
      break;
    case Driver::Uart: {
      // UartOpen uses these two only when UartIrq is not 0; otherwise base and vector follow from
      // its table row for the port.
      uint16_t base = uint16_t(TextToInt(NodeConfig.UartBase));
      uint16_t vector = uint16_t(TextToInt(NodeConfig.UartVector));
      UartOpen(Port(), NodeConfig.BaudRate, base, NodeConfig.UartIrq, vector, NodeConfig.DataBits,
               NodeConfig.Parity, NodeConfig.StopBits);
      break;
    }
    case Driver::None:
      break;
  }
}

std::string PortConnectError() {
  pc::Line* line = nullptr;
  switch (Which()) {
    case Driver::Fossil: line = pc::WiredLine(Port()); break;
    // Looked up from the base of the open UART, and 0 before PortOpen, so ask only after opening.
    case Driver::Uart: line = pc::WiredLine(UartPortNumber()); break;
    case Driver::None: break;
  }
  return line ? pc::LineConnectError(line) : std::string();
}

void PortClose() {
  if (Which() == Driver::Uart) UartClose();
}

bool PortCharReady() {
  switch (Which()) {
    case Driver::Fossil: return FossilCharReady(Port());
    case Driver::Uart: return UartCharReady();
    case Driver::None: break;
  }
  return false;
}

// Call only after PortCharReady: the FOSSIL receive call waits for a character, and UartReadChar
// takes a slot and lowers the count without checking for an empty ring.
char PortReadChar() {
  switch (Which()) {
    case Driver::Fossil: return FossilReadChar(Port());
    case Driver::Uart: return UartReadChar();
    case Driver::None: break;
  }
  return 0;
}

bool PortCarrier() {
  switch (Which()) {
    case Driver::Fossil: return FossilCarrier(Port());
    case Driver::Uart: return UartCarrier();
    case Driver::None: break;
  }
  return false;
}

// With a FOSSIL a ring is a waiting carriage return, which stays to be read; with a UART it is a
// modem status bit.
bool PortRingDetect() {
  switch (Which()) {
    case Driver::Fossil: return FossilRing(Port());
    case Driver::Uart: return UartRing();
    case Driver::None: break;
  }
  return false;
}

void PortSendString(std::string_view s) {
  switch (Which()) {
    case Driver::Fossil:
      if (CallerRowTracked()) NoteCallerOutput(s);
      FossilSendString(Port(), s);
      break;
    case Driver::Uart:
      if (CallerRowTracked()) NoteCallerOutput(s);
      UartSendString(s);
      break;
    case Driver::None:
      break;
  }
}

void PortSendLine(std::string_view s) {
  switch (Which()) {
    case Driver::Fossil:
      if (CallerRowTracked()) {
        NoteCallerOutput(s);
        NoteCallerOutput("\r\n");
      }
      FossilSendLine(Port(), s);
      break;
    case Driver::Uart:
      if (CallerRowTracked()) {
        NoteCallerOutput(s);
        // Noted in the order of the two sends below; the row ends at the line feed, so "hello"
        // counts 5 columns either way.
        NoteCallerOutput("\n\r");
      }
      UartSendString(s);
      UartSendChar(10);
      UartSendChar(13);
      break;
    case Driver::None:
      break;
  }
}

// The FOSSIL branch waits for output to drain; the UART branch discards received characters.
void PortFlush() {
  switch (Which()) {
    case Driver::Fossil: FossilFlushOutput(Port()); break;
    case Driver::Uart: UartPurgeInput(); break;
    case Driver::None: break;
  }
}

// Blocks meanwhile: 1 s for the UART; for a FOSSIL 600 ms, then up to three rounds of 6 s while
// the carrier stays, 18.6 s of delays at most.
void PortHangUp() {
  switch (Which()) {
    case Driver::Fossil: (void)FossilHangUp(Port()); break;
    case Driver::Uart: UartHangUp(); break;
    case Driver::None: break;
  }
}

}  // namespace molvan
