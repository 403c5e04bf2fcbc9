// The board's files that the kit loads at start-up: the node's
// configuration, the caller's drop file and the string table.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

int LoadConfig();
void LoadDropFile();
uint8_t LoadStringTable();
Text GetString(int16_t k);
