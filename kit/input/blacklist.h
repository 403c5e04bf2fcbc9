// The board's blacklist, BLACKLIS.TXT in its system directory: one caller
// name per line. The kit only appends; the board reads it.
#pragma once

#include "kit/core/records.h"

namespace molvan {

// Appends the drop file's UserName (as stored, not padded; an empty name
// gives an empty line) and a line end, creating the file when it is
// missing. Never searches for duplicates. An error creating, opening,
// writing or closing the file ends the program through the run-time I/O
// error path.
void AddToBlacklist(const NodeConfigRecord& config, const DropInfoRecord& drop);

}  // namespace molvan
