// The direct UART driver: an 8250-family UART on one of the PC's serial
// ports and the first 8259 interrupt controller.
//
// Reception is interrupt-driven into an 8,193-slot ring that holds at most
// 8,192 characters; transmission is polled, one character at a time, with
// CTS flow control and the caller's XON/XOFF. The driver never reports an
// error: missing hardware shows only as silence (no characters, no carrier).
//
// The receive handler shares RxRing, RxHead, RxCount and TxHeld with the
// program. The handler alone writes RxHead and the slots, the reader alone
// writes RxTail; each change of RxCount is one indivisible read-modify-write.
//
// Port numbers 1 to 8 use the built-in table (COM1 0x3F8 IRQ 4, COM2 0x2F8
// IRQ 3, COM3 0x3E8 IRQ 4, COM4 0x2E8 IRQ 3, COM5 0x4220, COM6 0x4228, COM7
// 0x5220, COM8 0x5228 on IRQ 3; the vector is the IRQ plus 8). A nonzero
// override IRQ replaces the whole row with the override base, IRQ and
// vector. Any other port number without an override is refused at open:
// nothing is touched and the driver stays closed and silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "pc/hw/cpu.h"

namespace molvan {

constexpr int kRxSlots = 8193;
constexpr uint16_t kRxLimit = 8192;

struct UartDriver {
  bool IsOpen = false;
  std::atomic<uint16_t> Base{0};    // read by the handler
  uint16_t Irq = 0;
  uint16_t Vector = 0;
  uint8_t RxRing[kRxSlots] = {};
  std::atomic<uint16_t> RxHead{0};  // next slot the handler writes
  std::atomic<uint16_t> RxTail{0};  // next slot the reader takes
  std::atomic<uint16_t> RxCount{0};
  std::atomic<bool> TxHeld{false};  // a received XOFF holds the transmitter
  bool CtsFlow = true;
  uint8_t SavedLcr = 0;
  uint8_t SavedIer = 0;
  uint8_t SavedPicMask = 0;
  pc::InterruptHandler SavedVector = nullptr;
};

extern UartDriver Uart;

// The initial state: closed, empty ring, transmitter free, CTS flow on.
// The program starts in it; tests call it to begin again.
void UartReset();

// Programs the UART and starts reception (see the header comment for the
// port row). Opening an open driver closes it first. The ring, RxCount and
// TxHeld keep what the previous use left.
void UartOpen(int port, int32_t baud, uint16_t overrideBase, uint8_t overrideIrq, uint16_t overrideVector,
              uint8_t dataBits, char parity, uint8_t stopBits);
// Gives back IER, LCR, the 8259 mask and the vector as open found them (MCR
// and the divisor stay). Does nothing when closed. Also runs as an exit
// procedure, so the handler is never left installed when the program ends.
void UartClose();

bool UartCharReady();
// REQUIRES: UartCharReady() answered true (the character is not checked).
char UartReadChar();
void UartPurgeInput();
// Waits for CTS (while the carrier is there), for the transmitter, and
// while an XOFF holds it (until the carrier goes), then sends c.
void UartSendChar(char c);
// UartSendChar for each character in turn.
void UartSendString(std::string_view s);
// Carrier detect, sampled up to 1,000 times.
bool UartCarrier();
bool UartRing();
// Drops DTR, RTS and OUT2 for 1,000 ms, then raises DTR and RTS; OUT2, and
// with it reception, stays off until the next UartSendChar.
void UartHangUp();
// The table's port number (1 to 8) of the open UART's base, 0 when the
// driver is closed or an override base is not in the table.
int UartPortNumber();

// The receive interrupt handler (installed by UartOpen).
void UartReceiveHandler();

// The line control value for a format: parity "E" 0x18, "O" 0x08 (capital
// letters only), 2 stop bits 0x04, 7 data bits 0x02 and anything else 0x03.
uint8_t UartLineControl(uint8_t dataBits, char parity, uint8_t stopBits);
// 115,200 divided by the speed, fraction dropped (0 for a speed of 0 or less).
uint16_t UartDivisor(int32_t baud);

}  // namespace molvan
