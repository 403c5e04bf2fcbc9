// Locks on shared files: flock on host files named by DOS paths.
#include "pc/dos/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pc/dos/errors.h"
#include "pc/dos/fault.h"
#include "pc/dos/hostfile.h"

namespace pc {
namespace {

// flock without waiting, over interruptions: 0, 33 while another holds it,
// or the DOS error.
int TryFlock(int fd, int how) {
  for (;;) {
    if (flock(fd, how | LOCK_NB) == 0) return kErrNone;
    if (errno == EINTR) continue;
    // EWOULDBLOCK alone becomes 33, so callers can tell a lock held elsewhere from a call that
    // failed.
    return errno == EWOULDBLOCK ? kErrLockViolation : DosErrorFromErrno(errno);
  }
}

// An exclusive lock within waitMs, tried every millisecond.
int FlockWithin(int fd, int waitMs) {
  for (int waited = 0;; ++waited) {
    const int e = TryFlock(fd, LOCK_EX);
    // waited counts sleeps, not clock time: waitMs 0 tries once, waitMs 3 tries four times with
    // three sleeps between. Any error but 33 ends the wait at once.
    if (e != kErrLockViolation || waited >= waitMs) return e;
    usleep(1000);
  }
}

// A write may take only part of bytes, so the loop goes on with the rest; after an error, what was
// already written stays in the file.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == ENOSPC || errno == EFBIG ? kErrDiskFull : DosErrorFromErrno(errno);
    bytes.remove_prefix(size_t(n));
  }
  return kErrNone;
}

}  // namespace

int LockOpen(FileLock& lock, std::string_view path) {
  // Reusing an open lock gives up the old one first, even when the new open then fails.
  LockClose(lock);
  if (int e = FileOpFault("open", path, kFaultOpen)) return e;
  std::string host;
  int error;
  // No O_TRUNC: another holder's record must survive this open.
  const int fd = OpenHostFile(path, O_RDWR | O_CREAT, host, error);
  if (fd < 0) return error;
  lock.fd = fd;
  lock.dosName = std::string(path);
  return kErrNone;
}

int LockTake(FileLock& lock, bool exclusive) {
  const int e = TryFlock(lock.fd, exclusive ? LOCK_EX : LOCK_SH);
  if (e == kErrNone) lock.held = true;
  return e;
}

int LockWrite(FileLock& lock, std::string_view bytes) {
  if (int e = FileOpFault("write", lock.dosName, kFaultWrite)) return e;
  // ftruncate leaves the offset where it was; without the lseek, a second write after a 6-byte
  // record would start with 6 zero bytes.
  if (ftruncate(lock.fd, 0) != 0 || lseek(lock.fd, 0, SEEK_SET) != 0) return DosErrorFromErrno(errno);
  return WriteAll(lock.fd, bytes);
}

void LockClose(FileLock& lock) {
  if (lock.fd >= 0) close(lock.fd);  // gives the lock back with it
  lock.fd = -1;
  lock.held = false;
}

bool LockHeldElsewhere(std::string_view path) {
  std::string host;
  int error;
  const int fd = OpenHostFile(path, O_RDONLY, host, error);
  if (fd < 0) return false;
  // A shared probe conflicts only with an exclusive holder, so shared holders do not count.
  const bool held = TryFlock(fd, LOCK_SH) == kErrLockViolation;
  close(fd);
  return held;
}

int LockedAppend(std::string_view path, std::string_view bytes, int waitMs) {
  if (int e = FileOpFault("append", path, kFaultOpen)) return e;
  std::string host;
  int error;
  // O_APPEND finds the end at each write, so bytes land after whatever another holder added during
  // the wait.
  const int fd = OpenHostFile(path, O_WRONLY | O_APPEND | O_CREAT, host, error);
  if (fd < 0) return error;
  error = FlockWithin(fd, waitMs);
  if (error == kErrNone) error = WriteAll(fd, bytes);
  close(fd);
  return error;
}

int LockedTake(std::string_view path, std::string& bytes, size_t limit, int waitMs) {
  bytes.clear();
  if (int e = FileOpFault("open", path, kFaultOpen)) return e;
  std::string host;
  int error;
  const int fd = OpenHostFile(path, O_RDWR, host, error);
  if (fd < 0) return error == kErrFileNotFound ? kErrNone : error;
  error = FlockWithin(fd, waitMs);
  if (error == kErrNone) {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = DosErrorFromErrno(errno);
        break;
      }
      if (n == 0) break;
      // With limit 5000, full reads add 4096, then 904, then nothing.
      bytes.append(buf, std::min(size_t(n), limit - std::min(limit, bytes.size())));
    }
    // Emptied only after a complete read, still under the lock, so no LockedAppend can slip in
    // between and be lost.
    if (error == kErrNone && ftruncate(fd, 0) != 0) error = DosErrorFromErrno(errno);
  }
  close(fd);
  return error;
}

}  // namespace pc
