#include "kit/core/kit.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"

int AppendOrCreate(pc::TextFile& f, const Text& path) {
  const int err = pc::TextAppend(f, path.view());
  return err == pc::kErrFileNotFound ? pc::TextCreate(f, path.view()) : err;
}
