/*
 * Names files in the door's directory and holds named locks between nodes, each on a .LCK file
 * there whose descriptor stays in fd_ until Release.
 */
#include "kit/facade/data.h"

#include "kit/core/shareddropstart.h"
#include "kit/input/getkey.h"
#include "pc/dos/lock.h"
#include "pc/dos/path.h"
#include "pc/dos/system.h"

namespace molvan {

namespace {

constexpr int kLockStepMs = 10;  // between two tries for a lock another node holds
constexpr size_t kLongestLockName = 32;

}  // namespace

// No dot or path separator passes, so a lock's file stays inside the door's directory.
bool LockNameValid(std::string_view name) {
  if (name.empty() || name.size() > kLongestLockName) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string DataDirectory() { return pc::AbsoluteHostPath(DoorDirectory().view()); }

std::string DataFile(std::string_view name) { return pc::AbsoluteHostPath((DoorDirectory() + "\\" + name).view()); }

NamedLock::NamedLock(std::string_view name, int waitSeconds) {
  if (!LockNameValid(name)) return;
  pc::FileLock lock;
  if (pc::LockOpen(lock, (DoorDirectory() + "\\" + name + ".LCK").view()) != 0) return;
  for (long waited = 0;; waited += kLockStepMs) {
    if (pc::LockTake(lock, true) == 0) {
      fd_ = lock.fd;
      return;
    }
    // Checked after a failed try, so a wait of 0 still tries once; 1 second gives 101 tries.
    if (waited >= long(waitSeconds) * 1000) break;
    SuperviseWhileSending();
    pc::Delay(kLockStepMs);
  }
  pc::LockClose(lock);
}

NamedLock::~NamedLock() { Release(); }

void NamedLock::Release() {
  pc::FileLock lock;
  lock.fd = fd_;
  pc::LockClose(lock);
  // The destructor calls Release again, and by then the old number could belong to another open
  // file.
  fd_ = -1;
}

}  // namespace molvan
