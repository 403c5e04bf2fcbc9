// Display files: .PCB (kit markup), .ANS and .ASC variants, the "ALL"
// conference rule.
//
// The name is a path without extension (one with an extension is shown as
// it stands). A name ending in ALL stands for the caller's conference
// variant (the name without ALL + ConfCode): ShowFile takes the variant
// when one of its .PCB, .ANS or .ASC files exists, ShowFilePlain only when
// none of the given name's exists. Then the .PCB file is taken when there is
// one, else the one for the caller's Graphics ("ANS" or "ASC").
//
// Both return true when the file was opened (also when SkipDisplays or the
// caller's stop answer showed less of it), false when it could not be; either
// way page-end prompts are on afterwards. The caller's stop answer (N at a
// page-end prompt, StopDisplay) ends the display it came in; one given
// before the display began is cleared, not carried into it. A read error after the open stops
// the program with the run-time error.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// Through the full output (colour codes, macros, paging): each line in
// pieces by PrintFromHeap, the line ends by PrintLine, none after the last
// line. When paging was off, LineCount becomes 1.
bool ShowFile(const Text& name);
// Line by line unchanged through PrintRawLine, each cut to 255 characters.
bool ShowFilePlain(const Text& name);

}  // namespace molvan
