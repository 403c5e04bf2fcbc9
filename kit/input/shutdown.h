// The two ends of a door session.
//
// KitDone ends the session quietly (capture file and port closed, session
// objects released); the door then ends with exit code 0. Terminate ends
// it from anywhere with the closing log line, the node status, the goodbye
// and hang-up when asked, the local closing lines and the exit code, and
// never returns. DoorEnd is the door's normal last call: KitDone, then the
// program's end with exit code 0.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

namespace molvan {

void KitDone();
// KitDone, then exit code 0 back to the board, which takes the caller on.
[[noreturn]] void DoorEnd();
[[noreturn]] void Terminate(uint8_t exitCode, const Text& reason, bool hangUp);

}  // namespace molvan
