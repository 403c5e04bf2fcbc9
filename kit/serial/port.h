// The port interface: the eleven operations through which the kit talks to
// the caller's line. Each looks at the configuration on every call: with
// BaudRate 0 (a local session) it does nothing, tests answer false and a
// read answers 0; otherwise PortType 1 dispatches to the FOSSIL client,
// 2 to the UART driver, any other value does nothing as in a local session.
#pragma once

#include <string>
#include <string_view>

namespace molvan {

void PortCheckDriver();
void PortOpen();
// Why the caller's line could not be connected when the port was opened:
// what named the wiring, then the reason ("-W listen:127.0.0.1:2323: listen
// 127.0.0.1:2323: Address already in use"); empty when it was, and in a
// local session.
std::string PortConnectError();
void PortClose();
bool PortCharReady();
char PortReadChar();
bool PortCarrier();
bool PortRingDetect();
void PortSendString(std::string_view s);
void PortSendLine(std::string_view s);
void PortFlush();
void PortHangUp();

}  // namespace molvan
