/*
 * Leaves opening and creating to one pc::TextAppend call and returns its result unchanged.
 */
#include "kit/core/appendorcreate.h"

#include "pc/dos/files.h"

namespace molvan {

int AppendOrCreate(pc::TextFile& f, const Text& path) { return pc::TextAppend(f, path.view(), true); }

}  // namespace molvan
