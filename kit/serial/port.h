// The port interface: the eleven operations through which the kit talks to
// the caller's line. Each looks at the configuration on every call: with
// BaudRate 0 (a local session) it does nothing, tests answer false and a
// read answers 0; otherwise PortType 1 dispatches to the FOSSIL client,
// 2 to the UART driver, any other value does nothing as in a local session.
#pragma once

#include <string_view>

namespace molvan {

void PortCheckDriver();
void PortOpen();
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
