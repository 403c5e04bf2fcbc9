// The 8250 UART's registers and their bits, by name: the one set of names
// that the UART model (uart8250.h) and a driver programming the chip (the
// kit's UART driver) share. Offsets count from the chip's base port; under
// DLAB (LCR bit 7) offsets 0 and 1 reach the divisor latch instead of the
// data and interrupt enable registers. Names only: including this header
// brings in no code and no port access.
#pragma once

#include <cstdint>

namespace pc::hw {

// Register offsets from the base port.
enum : int { kRbrThr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7 };
// Under DLAB: the divisor latch, low byte and high byte.
enum : int { kDivisorLow = 0, kDivisorHigh = 1 };

// The line speed is this figure divided by the divisor (the 1.8432 MHz
// clock over 16).
inline constexpr long kDivisorBase = 115200;

// IER: which causes interrupt.
inline constexpr uint8_t kIerReceived = 0x01, kIerThrEmpty = 0x02, kIerLineStatus = 0x04, kIerModem = 0x08;

// IIR: the cause of the interrupt pending, highest priority first; bit 0
// set means none is.
inline constexpr uint8_t kIirNone = 0x01, kIirLineStatus = 0x06, kIirReceived = 0x04, kIirThrEmpty = 0x02,
                         kIirModem = 0x00;

// LCR: the character format, and DLAB.
inline constexpr uint8_t kLcrWordLength = 0x03;  // data bits minus 5
inline constexpr uint8_t kLcr7Bits = 0x02, kLcr8Bits = 0x03;
inline constexpr uint8_t kLcrTwoStopBits = 0x04, kLcrParity = 0x08, kLcrEvenParity = 0x10, kLcrDlab = 0x80;

// MCR: the modem lines the chip drives; OUT2 gates its interrupt output to
// the 8259.
inline constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;

// LSR: receiver and transmitter state.
inline constexpr uint8_t kLsrDataReady = 0x01, kLsrThrEmpty = 0x20, kLsrTxEmpty = 0x40;

// MSR: the modem lines the chip reads (high half), and their changes since
// MSR was last read (low half; for ring only its trailing edge).
inline constexpr uint8_t kMsrDeltaCts = 0x01, kMsrDeltaDsr = 0x02, kMsrRingEnded = 0x04, kMsrDeltaCarrier = 0x08;
inline constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRing = 0x40, kMsrCarrier = 0x80;

}  // namespace pc::hw
