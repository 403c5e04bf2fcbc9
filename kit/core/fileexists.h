// The kit's file-existence test: a DOS directory search for a normal file.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// True when a normal file matches path (wildcards match).
bool FileExists(const Text& path);

}  // namespace molvan
