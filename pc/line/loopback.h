// The loopback: an in-process line for tests. Its far end is driven by the
// test: bytes the caller sends, bytes the port sent, and the modem lines.
//
// A fresh loopback has a caller online: carrier, DSR and CTS up, no ring.
// Like a modem it drops the carrier when DTR falls, unless told not to.
// Input fed while stepping is off calls the line's listener on the feeding
// thread, so a test thread can play the caller while the kit runs.
#pragma once

#include <string>
#include <string_view>

#include "pc/line/line.h"

namespace pc {

// Wires port `port` (1 to 8) to a new loopback line, replacing whatever
// WiredLine would make of the environment. REQUIRES: the port has no line yet
// (LinesReset first).
Line* WireLoopback(int port);

// The caller sends bytes; options (utf8) apply as on a host line.
void LoopbackSend(Line* loop, std::string_view bytes);
// What the port sent since the last call (buffered output is flushed).
std::string LoopbackTake(Line* loop);

void LoopbackSetCarrier(Line* loop, bool on);
void LoopbackSetRing(Line* loop, bool on);
void LoopbackSetCts(Line* loop, bool on);
void LoopbackSetDsr(Line* loop, bool on);
// Whether dropping DTR drops the carrier (true by default).
void LoopbackSetHangUpOnDtr(Line* loop, bool hangsUp);

bool LoopbackDtr(Line* loop);
bool LoopbackRts(Line* loop);
// How many times DTR went from on to off.
int LoopbackDtrDrops(Line* loop);

}  // namespace pc
