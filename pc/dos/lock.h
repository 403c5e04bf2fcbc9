// Locks on files that the nodes of a board share: a door's own data that
// several nodes change (read, change and write back as one step), the marks
// that tell which nodes are in a door, and the lines one node leaves for
// another.
//
// A lock is an advisory lock (flock) on a host file named by a DOS path
// (path.h). It holds between processes and between two opens of the file
// in one process, and it ends with the process however the process ends,
// so a node that dies leaves no lock behind. Files made here get
// kCreateMode less the umask, under the symlink rule of hostfile.h. Every
// open, append and take counts as one file operation for fault.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pc {

struct FileLock {
  int fd = -1;
  bool held = false;
  std::string dosName;  // the path as given, for messages
  bool isOpen() const { return fd >= 0; }
};

// Opens the file at path (made empty when missing) for its lock; no lock is
// taken yet. 0, or the DOS error (3 for a directory that is not there).
int LockOpen(FileLock& lock, std::string_view path);
// Takes the lock without waiting: exclusive, or shared with other shared
// holders. 0 when it is held now (also when it already was), 33 (lock
// violation) while another holds it so that it cannot be taken.
// REQUIRES: lock.isOpen().
int LockTake(FileLock& lock, bool exclusive);
// Replaces the whole content of the locked file with bytes (the holder's
// own record, such as a mark's name). 0 or the DOS error.
int LockWrite(FileLock& lock, std::string_view bytes);
// Gives the lock back and closes the file; nothing when it is not open.
void LockClose(FileLock& lock);

// True when another holds an exclusive lock on the file at path; false
// when nobody does or the file is not there. Holds no lock afterwards.
bool LockHeldElsewhere(std::string_view path);

// Appends bytes to the file at path (made when missing) under its
// exclusive lock, waiting up to waitMs for it. 0, 33 when another kept the
// lock all that time, or the DOS error.
int LockedAppend(std::string_view path, std::string_view bytes, int waitMs);
// Takes the whole content of the file at path (at most limit bytes; the
// rest is lost) and leaves the file empty, under its exclusive lock,
// waiting up to waitMs for it. 0 with bytes (empty for a missing file),
// 33 when another kept the lock all that time, or the DOS error.
int LockedTake(std::string_view path, std::string& bytes, size_t limit, int waitMs);

}  // namespace pc
