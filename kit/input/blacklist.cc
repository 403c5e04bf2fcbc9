#include "kit/input/blacklist.h"

#include "kit/core/appendorcreate.h"
#include "kit/util/boardfiletext.h"
#include "kit/util/text.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"

namespace molvan {

void AddToBlacklist(const NodeConfigRecord& config, const DropInfoRecord& drop) {
  const Text name = config.SystemPath + "\\BLACKLIS.TXT";
  pc::TextFile f;
  // A name with a line end in it would lock out a second caller.
  // Appending writes over a Ctrl-Z end, as DOS did.
  pc::IoCheck(AppendOrCreate(f, name), name.view());
  pc::IoCheck(pc::TextWriteLine(f, BoardFileText(drop.UserName).view()), name.view());
  pc::IoCheck(pc::TextClose(f), name.view());
}

}  // namespace molvan
