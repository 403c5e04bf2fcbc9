// Start-up and shutdown of a door session.
//
// KitInit runs once before the door's own code; its three error exits show
// a local message and end the program with exit code 1. KitDone ends the
// session quietly; Terminate ends it from anywhere with the closing log
// line, the node status, the goodbye and hang-up when asked, the local
// closing lines and the exit code, and never returns.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

namespace pc {
struct TextFile;
}

void KitInit();
void KitDone();
[[noreturn]] void Terminate(uint8_t exitCode, const Text& reason, bool hangUp);

// The door's own argument i (from 1): after the node number on a MOLVAN
// board, after the switches (-D, -W) on a board that names its drop file.
Text DoorArgument(int i);

// A directory search for a normal file (wildcards match).
bool FileExists(const Text& path);

// Opens a text file for appending, or creates it when it is not there: the
// DOS error, 0 on success. Unlike a FileExists test before the open, an
// existing file is never emptied because a search could not see it.
int AppendOrCreate(pc::TextFile& f, const Text& path);

// The kit's banner lines for local messages.
Text StartupBanner();   // "MOLVAN UART doorkit Version 1.1 ..." (57 characters)
Text ClosingBanner();   // "MOLVAN Doorkit Version 1.1 ...", filled to 73
Text MessageRule();     // 76 "─" (code page 437 byte 0xC4)
// Banner, rule and message written straight to the local console.
void ShowLocalError(const Text& message);
