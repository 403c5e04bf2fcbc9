// Conference lookups for the conference macros.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

int16_t ConferencePosition(uint8_t conf);
Text ConferenceName(uint8_t conf);
Text ConferenceDirectory(uint16_t conf);
uint8_t LastFileArea(uint8_t conf);
