#include "kit/core/dropfile.h"

#include "kit/core/session.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/find.h"

namespace molvan {

namespace {

// Reads the first record of a drop file into DropInfo. A file that cannot
// be opened leaves DropInfo alone; one shorter than the record stops the
// program with the read error.
bool ReadDropRecord(const Text& name) {
  pc::RecordFile f;
  if (pc::RecordOpen(f, name.view(), sizeof(DropInfoRecord), ReadOnlyOpenMode()) != 0) return false;
  DropInfoRecord record;
  int err = pc::RecordRead(f, &record);
  pc::RecordClose(f);
  pc::IoCheck(err, name.view());
  DropInfo = record;
  return true;
}

}  // namespace

void LoadDropFile() {
  Text node = IntToText(NodeNumber, 0);
  ReadDropRecord(NodeConfig.SystemPath + "\\MOLDOOR." + node);
  if (!NodeConfig.UseQvDrop) return;

  Text alternative = NodeConfig.SystemPath + "\\QVDOOR." + node;
  pc::SearchRec found;
  if (pc::FindFirst(alternative.view(), 0, found) != 0) return;
  // The same stamp means this alternative file was read already.
  if (found.time == Root->Session->DropStamp) return;
  ReadDropRecord(alternative);
}

}  // namespace molvan
