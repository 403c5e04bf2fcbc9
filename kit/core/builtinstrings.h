// The kit's own English string table, for a board that has none: every
// entry the kit shows has a text, so no prompt comes out empty, and the
// board's own table, read afterwards, replaces them.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// Sets the entries the kit shows to its own English texts (those of the
// sample board), for a board without a string table; a table read after
// replaces them. REQUIRES: the session objects exist.
void LoadBuiltInStrings();
// What a caller whose time has run out is told when the board has no
// NOTIME screen: "Your time is up.", in the warning's colour.
Text TimeIsUpText();

}  // namespace molvan
