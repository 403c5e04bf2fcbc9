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

// A hook that runs once as the session ends, on either way: first thing
// in KitDone (doorEnded set, exit code 0, no reason) and in Terminate
// before the log line, the goodbye and the hang-up (with Terminate's exit
// code and reason), so that what it prints still reaches a caller who is
// on the line. The session objects exist while it runs. A Terminate from
// inside the hook ends the program without running it again. A later call
// replaces the hook; nullptr removes it. Set by the layer above (the door
// author's calls), so that the end calls up without an include.
using SessionEndHook = void (*)(uint8_t exitCode, const Text& reason, bool doorEnded);
void SetSessionEndHook(SessionEndHook hook);

void KitDone();
// KitDone, then exit code 0 back to the board, which takes the caller on.
[[noreturn]] void DoorEnd();
[[noreturn]] void Terminate(uint8_t exitCode, const Text& reason, bool hangUp);

}  // namespace molvan
