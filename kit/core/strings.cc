/*
 * Every access to the numbered texts goes through one lookup that turns a number into a slot in
 * one of four blocks under Root, or nullptr. Loading fills those slots in file order; fetching and
 * replacing a text later touch memory only.
 */
#include "kit/core/strings.h"

#include "kit/core/session.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"

namespace molvan {

namespace {

// Where entry k (1 to 200) lives, or nullptr outside the table.
StringEntry* Entry(int k) {
  // Numbers count from 1 but each block from 0, and the blocks differ in size: 51 is
  // StringsBlock2[0], 99 its last slot [48], and 100 starts StringsBlock3.
  if (k >= 1 && k <= 50) return &Root->StringsBlock1[k - 1];
  if (k >= 51 && k <= 99) return &Root->StringsBlock2[k - 51];
  if (k >= 100 && k <= 150) return &Root->StringsBlock3[k - 100];
  if (k >= 151 && k <= 200) return &Root->StringsBlock4[k - 151];
  return nullptr;
}

}  // namespace

uint8_t LoadStringTable() {
  Text name = NodeConfig.TextPath + "\\STRS" + IntToText(DropInfo.Language, 0) + "." +
              IntToText(NodeNumber, 0);
  pc::RecordFile f;
  int err = pc::RecordOpen(f, name.view(), sizeof(StringEntry), ReadOnlyOpenMode());
  if (err != 0) return uint8_t(err);

  StringEntry record;
  // The first 150 entries are required: a shorter table stops the program.
  for (int k = 1; k <= 150; ++k) {
    err = pc::RecordRead(f, &record);
    if (err != 0) {
      pc::RecordClose(f);
      pc::RunError(err, name.view());
    }
    *Entry(k) = record;
  }
  uint8_t result = 0;
  for (int k = 151; k <= 200; ++k) {
    // Entries read before the failure stay replaced: if record 180 fails, 151 to 179 are new.
    if (pc::RecordRead(f, &record) != 0) {
      result = 1;
      break;
    }
    *Entry(k) = record;
  }
  pc::RecordClose(f);
  return result;
}

Text GetString(int16_t k) {
  const StringEntry* e = Entry(k);
  if (!e) return Text("STRINGBASE ERROR! INDEX OUT OF RANGE!");
  return *e;
}

void SetString(int16_t k, const Text& text) {
  if (StringEntry* e = Entry(k)) *e = text;
}

}  // namespace molvan
