// The kit's file-existence test: a DOS directory search for a normal file
// (so wildcards in the path match too). It keeps no state and never ends
// the program: a path that cannot be searched is a file that is not there.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// True when a normal file matches path (wildcards match).
bool FileExists(const Text& path);

}  // namespace molvan
