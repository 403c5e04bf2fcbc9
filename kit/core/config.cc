#include "kit/core/config.h"

#include <string>

#include "kit/core/session.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/system.h"

namespace molvan {

int LoadConfig() {
  Text name = Text(pc::GetEnv("MOLVAN")) + "\\CONFIG." + IntToText(NodeNumber, 0);
  pc::RecordFile f;
  int err = pc::RecordOpen(f, name.view(), sizeof(NodeConfigRecord), ReadOnlyOpenMode());
  if (err != 0) return err;
  // A file shorter than the record holds no configuration: the read error
  // stops the program rather than leaving a half-filled record.
  NodeConfigRecord record;
  err = pc::RecordRead(f, &record);
  pc::RecordClose(f);
  pc::IoCheck(err, name.view());
  NodeConfig = record;
  return 0;
}

}  // namespace molvan
