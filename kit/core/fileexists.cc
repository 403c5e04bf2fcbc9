/*
 * Turns the result of a DOS directory search into a yes or no.
 */
#include "kit/core/fileexists.h"

#include "pc/dos/find.h"

namespace molvan {

bool FileExists(const Text& path) {
  pc::SearchRec rec;
  return pc::FindFirst(path.view(), 0, rec) == 0;
}

}  // namespace molvan
