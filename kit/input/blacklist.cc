#include "kit/input/blacklist.h"

#include "kit/core/kit.h"
#include "kit/util/text.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"

void AddToBlacklist(const NodeConfigRecord& config, const DropInfoRecord& drop) {
  const Text name = config.SystemPath + "\\BLACKLIS.TXT";
  pc::TextFile f;
  // Appending writes over a Ctrl-Z end, as DOS did.
  pc::IoCheck(AppendOrCreate(f, name), name.view());
  pc::IoCheck(pc::TextWriteLine(f, drop.UserName.view()), name.view());
  pc::IoCheck(pc::TextClose(f), name.view());
}
