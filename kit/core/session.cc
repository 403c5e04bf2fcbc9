/*
 * Defines the kit's global state and manages the heap objects behind it. CreateSessionObjects
 * allocates the root block first and hangs the other objects on it; calling it again without a
 * release would lose the old ones. ReleaseSessionObjects clears the pointers it frees, so it may
 * run twice. ResetSessionGlobals builds on it to return to the starting values.
 */
#include "kit/core/session.h"

#include <new>

#include "pc/dos/system.h"

namespace molvan {

NodeConfigRecord NodeConfig;
DropInfoRecord DropInfo;
KitRoot* Root = nullptr;
uint8_t NodeNumber = 0;
bool QuickStart = false;
pc::TextFile CaptureFile;
uint8_t FileOpenMode = kModeReadWrite;
SavedScreen* ScreenSaveBuffer = nullptr;
uint8_t ArrowFlags = 0;

namespace {

// Entries per string block: 1-50, 51-99, 100-150, 151-200.
constexpr int kBlockEntries[4] = {50, 49, 51, 50};

StringEntry* NewBlock(int entries) {
  void* p = pc::HeapAlloc(sizeof(StringEntry) * entries);
  auto* block = static_cast<StringEntry*>(p);
  for (int i = 0; i < entries; ++i) new (&block[i]) StringEntry();
  return block;
}

// The pointer is taken by reference so that the caller's field becomes null. The count must equal
// the one given to NewBlock, because HeapFree is told the size.
void FreeBlock(StringEntry*& block, int entries) {
  if (block) pc::HeapFree(block, sizeof(StringEntry) * entries);
  block = nullptr;
}

}  // namespace

void CreateSessionObjects() {
  Root = new (pc::HeapAlloc(sizeof(KitRoot))) KitRoot();
  // The MCI list is a cell holding its first node; nothing fills it.
  Root->MciList = new (pc::HeapAlloc(sizeof(MciEntry*))) MciEntry*(nullptr);
  Root->StringsBlock1 = NewBlock(kBlockEntries[0]);
  Root->StringsBlock2 = NewBlock(kBlockEntries[1]);
  Root->StringsBlock3 = NewBlock(kBlockEntries[2]);
  Root->StringsBlock4 = NewBlock(kBlockEntries[3]);
  Root->FlagCRecord = nullptr;
  Root->Session = new (pc::HeapAlloc(sizeof(SessionState))) SessionState();
}

void ReleaseSessionObjects() {
  if (Root) {
    FreeBlock(Root->StringsBlock1, kBlockEntries[0]);
    FreeBlock(Root->StringsBlock2, kBlockEntries[1]);
    FreeBlock(Root->StringsBlock3, kBlockEntries[2]);
    FreeBlock(Root->StringsBlock4, kBlockEntries[3]);
    if (Root->Session) pc::HeapFree(Root->Session, sizeof(SessionState));
    Root->Session = nullptr;
  }
  if (ScreenSaveBuffer) pc::HeapFree(ScreenSaveBuffer, sizeof(SavedScreen));
  ScreenSaveBuffer = nullptr;
  // The root goes last, because the pointers to the other blocks are read from it.
  if (Root) {
    if (Root->MciList) pc::HeapFree(Root->MciList, sizeof(MciEntry*));
    pc::HeapFree(Root, sizeof(KitRoot));
  }
  Root = nullptr;
}

void ResetSessionGlobals() {
  // Closing must come before CaptureFile is overwritten below, or the open file would be lost.
  if (CaptureFile.isOpen()) pc::TextClose(CaptureFile);
  ReleaseSessionObjects();
  NodeConfig = NodeConfigRecord();
  DropInfo = DropInfoRecord();
  NodeNumber = 0;
  QuickStart = false;
  CaptureFile = pc::TextFile();
  FileOpenMode = kModeReadWrite;
  ArrowFlags = 0;
}

}  // namespace molvan
