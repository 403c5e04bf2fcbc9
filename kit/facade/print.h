// The door author's output: Print, PrintLine (with and without {fmt}
// arguments) and ShowFile of molvan/door.h, on the kit's output routing.
//
// A text is UTF-8 markup; its code page 437 form is printed in pieces of at
// most 255 characters (the kit's texts), cut at a blank where a piece must
// be cut so that no colour code or macro is cut in two; each "\n" ends a
// line as PrintLine does. Formatted arguments go as literal pieces
// (kit/output/pieces.h): never markup, their control characters shown as
// "?".
#pragma once

#include <string_view>
#include <vector>

#include "molvan/door.h"

namespace molvan {

// Markup (code page 437) cut into the kit's texts: each piece at most 255
// characters, cut after the last blank that lets it be at least half
// full, else before the last "@" or ESC among its last 32 characters, else
// at 255.
std::vector<std::string_view> MarkupPieces(std::string_view markup);

}  // namespace molvan
