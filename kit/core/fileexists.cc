#include "kit/core/fileexists.h"

#include "pc/dos/find.h"

bool FileExists(const Text& path) {
  pc::SearchRec rec;
  return pc::FindFirst(path.view(), 0, rec) == 0;
}
