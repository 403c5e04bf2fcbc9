// The two ends of a door session.
//
// KitDone ends the session quietly (capture file and port closed, session
// objects released); the door then ends with exit code 0. Terminate ends
// it from anywhere with the closing log line, the node status, the goodbye
// and hang-up when asked, the local closing lines and the exit code, and
// never returns.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

void KitDone();
[[noreturn]] void Terminate(uint8_t exitCode, const Text& reason, bool hangUp);
