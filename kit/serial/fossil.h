// The FOSSIL client: the kit's second serial driver. Every operation is one
// or more calls of the resident FOSSIL driver through INT 14h, with the
// register block cleared before each call and DX holding the driver's port,
// PortNumber minus 1 (port 1 is the driver's port 0). On top of those calls:
// the start-up presence test, text sending, and the modem hang-up.
#pragma once

#include <cstdint>
#include <string_view>

namespace molvan {

// The set-line parameter byte: speed code (150 0x20, 300 0x40, 600 0x60,
// 1,200 0x80, 2,400 0xA0, 4,800 0xC0, 9,600 0xE0, any other 0x00), data bits
// (5 0x00, 6 0x01, 7 0x02, 8 0x03, other 0x00), parity (O/o 0x08, E/e 0x18,
// other 0x00) and 2 stop bits 0x04.
uint8_t FossilParameter(int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);

// The initialise call; when no driver answers 0x1954 the program ends with
// the driver-missing messages and exit code 1. Returns only when a driver
// answered.
void FossilCheck(uint8_t port);
// One set-line call; a speed of 0 makes none.
void FossilSetLine(uint8_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);
bool FossilCharReady(uint8_t port);
// A carriage return waits (it stays in the driver's buffer).
bool FossilRing(uint8_t port);
// The driver waits for a character; the kit calls it after FossilCharReady.
char FossilReadChar(uint8_t port);
bool FossilCarrier(uint8_t port);
void FossilSetDtr(uint8_t port, bool raise);
void FossilFlushOutput(uint8_t port);
void FossilSendChar(uint8_t port, char c);
// The text in order, in block writes (function 19h) of as much as the
// driver takes, the transmit call for a character it has no room for.
void FossilSendString(uint8_t port, std::string_view s);
// The text, then carriage return and line feed.
void FossilSendLine(uint8_t port, std::string_view s);
// Drops DTR for 600 ms; while the carrier stays, up to three rounds of "+++",
// 3 s, "ATH0" CR LF, 3 s. True when the carrier is gone at the end.
bool FossilHangUp(uint8_t port);

}  // namespace molvan
