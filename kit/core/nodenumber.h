// The node number as the kit reads it from its first argument: the one
// reading for the whole system, so that the kit, the console socket it
// offers (pc/front/front.h, OfferNodeConsole) and the sysop's tools that
// find a node by its number (molvan-console) agree on which node a text
// names.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

namespace molvan {

// The node the text names, 1 to 225: its value as TextToInt reads it
// (leading blanks, a sign, decimal digits or "$" and hexadecimal ones, in
// 16 bits), so "7", "07" and " 7" all name node 7. 0 when the text names
// no node (not a number, or a value outside 1 to 225).
uint8_t NodeNumberFrom(const Text& arg);

}  // namespace molvan
