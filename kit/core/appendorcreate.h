// Opening a text file to append to it, for the capture file and the
// board's logs: a file that is there is appended to and never emptied, one
// that is not is created, and the caller gets the DOS error to decide what
// a failure means.
#pragma once

#include "kit/util/text.h"

namespace pc {
struct TextFile;
}

namespace molvan {

// Opens a text file for appending, or creates it when it is not there: the
// DOS error, 0 on success. Unlike a FileExists test before the open, an
// existing file is never emptied because a search could not see it.
int AppendOrCreate(pc::TextFile& f, const Text& path);

}  // namespace molvan
