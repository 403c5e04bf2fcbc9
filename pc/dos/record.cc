// Record files: reads come from a read-ahead block, writes go straight to
// the file. Sharing modes become flock(2) locks, which conflict between
// every two opens, in one process or in two, as DOS sharing did:
//   deny-all, and deny-read or deny-write with write access: exclusive;
//   deny-write for reading, deny-none, compatibility: shared.
// So a deny-all open is refused while anyone else has the file open, and
// any open is refused while a deny-all opener holds it; compatibility and
// deny-none openers never refuse each other.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/dos/errors.h"
#include "pc/dos/fault.h"
#include "pc/dos/files.h"
#include "pc/dos/hostfile.h"

namespace pc {
namespace {

// The read-ahead block holds as many whole records as fit in this, so that
// a sequential pass reads the file in large blocks that end at a record's
// end (and the test for the end of the file costs no call of its own).
constexpr size_t kReadAhead = 128 * 1024;

// A block of RecordReadBlock ends at a multiple of this, so that all but a
// few pages of each window lie in whole 2 MiB runs of the file, which the
// host maps with one entry each where its page cache holds them so.
constexpr size_t kWindow = 4 * 1024 * 1024;

int LockFor(uint8_t mode) {
  int access = mode & 0x07;
  switch (mode & 0x70) {
    case kShareDenyAll: return LOCK_EX;
    case kShareDenyRead:
    case kShareDenyWrite: return access == kAccessRead ? LOCK_SH : LOCK_EX;
    default: return LOCK_SH;
  }
}

// Reads up to size bytes at offset, through short reads; -1 on error.
ssize_t ReadFully(int fd, char* p, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    ssize_t r = pread(fd, p + got, size - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// A failed read on an open descriptor: one opened for writing only is
// access denied on DOS.
int ReadError(int err) { return err == EBADF ? kErrAccessDenied : DosErrorFromErrno(err); }

// Fills the read-ahead block from file offset `offset` on: true when the
// read worked (bufferFill says how much came), false with errno set.
bool Refill(const RecordFile& f, size_t offset) {
  f.bufferStart = offset;
  f.bufferFill = 0;
  if (f.bufferSize == 0) {
    // The block comes with the first read (many files are opened only to
    // learn that they can be), no larger than the file needs: most of the
    // board's record files hold a record or two.
    const size_t size = static_cast<size_t>(f.recordSize);
    size_t records = std::max<size_t>(1, kReadAhead / size);
    struct stat st;
    if (fstat(f.fd, &st) == 0 && st.st_size >= 0 && static_cast<size_t>(st.st_size) >= offset)
      records = std::min(records, (static_cast<size_t>(st.st_size) - offset) / size + 1);
    f.bufferSize = records * size;
    f.buffer.reset(new char[f.bufferSize]);
  }
  ssize_t got = ReadFully(f.fd, f.buffer.get(), f.bufferSize, static_cast<off_t>(offset));
  if (got < 0) return false;
  f.bufferFill = static_cast<size_t>(got);
  return true;
}

// Whether the record at `offset` lies whole in the read-ahead block.
bool Buffered(const RecordFile& f, size_t offset, size_t size) {
  return offset >= f.bufferStart && offset + size <= f.bufferStart + f.bufferFill;
}

// The records from `offset` on in a mapped window: true when it answered
// (count 0 when no whole record is left), false when the file cannot be
// mapped and the read-ahead block is to answer instead.
bool MappedBlock(RecordFile& f, size_t offset, const void*& first, long& count) {
  struct stat st;
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  const size_t fileSize = static_cast<size_t>(st.st_size);
  const size_t size = static_cast<size_t>(f.recordSize);
  if (offset + size > fileSize) {
    ReleaseFileWindow(f.window);
    return true;
  }
  const size_t start = offset / HostPageSize() * HostPageSize();
  size_t end = (offset / kWindow + 1) * kWindow;
  if (end < offset + size) end = (offset + size + kWindow - 1) / kWindow * kWindow;
  end = std::min(end, fileSize);
  if (!MapFileWindow(f.fd, start, end - start, f.window)) return false;
  first = f.window.data + (offset - start);
  count = static_cast<long>((end - offset) / size);
  f.position += count;
  return true;
}

}  // namespace

int RecordOpen(RecordFile& f, std::string_view path, int recordSize, uint8_t mode) {
  if (f.isOpen()) RecordClose(f);
  int flags;
  switch (mode & 0x07) {
    case kAccessRead: flags = O_RDONLY; break;
    case kAccessWrite: flags = O_WRONLY; break;
    case kAccessReadWrite: flags = O_RDWR; break;
    default: return kErrInvalidAccess;
  }
  if (recordSize <= 0) return kErrInvalidAccess;
  if (int e = FileOpFault("open", path, kFaultOpen)) return e;
  std::string host;
  int error;
  int fd = OpenHostFile(path, flags, host, error);
  if (fd < 0) return error;
  if (flock(fd, LockFor(mode) | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? kErrAccessDenied : DosErrorFromErrno(err);
  }
  if (flags != O_WRONLY) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  f.fd = fd;
  f.recordSize = recordSize;
  f.dosName = std::string(path);
  f.position = 0;
  f.buffer.reset();
  f.bufferSize = 0;
  f.bufferStart = 0;
  f.bufferFill = 0;
  return kErrNone;
}

int RecordReadInPlace(RecordFile& f, const void*& rec) {
  rec = nullptr;
  if (!f.isOpen()) return kErrFileNotOpen;
  if (int e = FileOpFault("read", f.dosName, kFaultRead)) return e;
  size_t size = static_cast<size_t>(f.recordSize);
  size_t offset = static_cast<size_t>(f.position) * size;
  if (!Buffered(f, offset, size)) {
    // Refill from this record on, so a sequential pass reads whole blocks.
    if (!Refill(f, offset)) return ReadError(errno);
    if (f.bufferFill < size) return kErrReadPastEnd;
  }
  rec = f.buffer.get() + (offset - f.bufferStart);
  ++f.position;
  return kErrNone;
}

int RecordReadBlock(RecordFile& f, const void*& first, long& count) {
  first = nullptr;
  count = 0;
  if (!f.isOpen()) return kErrFileNotOpen;
  if (int e = FileOpFault("read", f.dosName, kFaultRead)) return e;
  // The block handed out before lost bytes (read as zeros, see window.h):
  // what the caller was given was not the file, which fails as a read
  // error of the host would have.
  if (FileWindowLost(f.window)) {
    ReleaseFileWindow(f.window);
    return kErrGeneralFailure;
  }
  size_t size = static_cast<size_t>(f.recordSize);
  size_t offset = static_cast<size_t>(f.position) * size;
  if (MappedBlock(f, offset, first, count)) return kErrNone;
  if (!Buffered(f, offset, size) && !Refill(f, offset)) return ReadError(errno);
  if (!Buffered(f, offset, size)) return kErrNone;  // no whole record is left
  first = f.buffer.get() + (offset - f.bufferStart);
  count = static_cast<long>((f.bufferStart + f.bufferFill - offset) / size);
  f.position += count;
  return kErrNone;
}

int RecordRead(RecordFile& f, void* rec) {
  const void* in;
  if (int e = RecordReadInPlace(f, in)) return e;
  std::memcpy(rec, in, static_cast<size_t>(f.recordSize));
  return kErrNone;
}

int RecordSeek(RecordFile& f, long k) {
  if (!f.isOpen()) return kErrFileNotOpen;
  if (k < 0) return kErrReadPastEnd;
  f.position = k;
  return kErrNone;
}

int RecordWrite(RecordFile& f, const void* rec) {
  if (!f.isOpen()) return kErrFileNotOpen;
  if (int e = FileOpFault("write", f.dosName, kFaultWrite)) return e;
  size_t size = static_cast<size_t>(f.recordSize);
  off_t offset = static_cast<off_t>(f.position) * static_cast<off_t>(size);
  const char* p = static_cast<const char*>(rec);
  size_t done = 0;
  while (done < size) {
    ssize_t w = pwrite(f.fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? kErrAccessDenied : DosErrorFromErrno(errno);
    }
    if (w == 0) return kErrDiskFull;
    done += static_cast<size_t>(w);
  }
  // The read-ahead block may hold the old bytes of this record.
  size_t start = static_cast<size_t>(offset);
  if (start < f.bufferStart + f.bufferFill && start + size > f.bufferStart) f.bufferFill = 0;
  ++f.position;
  return kErrNone;
}

bool RecordEof(const RecordFile& f) {
  if (!f.isOpen()) return true;
  size_t size = static_cast<size_t>(f.recordSize);
  size_t offset = static_cast<size_t>(f.position) * size;
  if (Buffered(f, offset, size)) return false;
  const FileWindow& w = f.window;
  if (w.mapped() && offset >= w.start && offset + size <= w.start + w.length) return false;
  // Read ahead from the next record, as RecordRead would: whether it came
  // whole is the answer, as of now, and the read is not made twice.
  if (Refill(f, offset)) return f.bufferFill < size;
  struct stat st;  // a file that cannot be read (opened for writing only)
  if (fstat(f.fd, &st) != 0) return true;
  return static_cast<size_t>(st.st_size) < offset + size;
}

int RecordClose(RecordFile& f) {
  if (!f.isOpen()) return kErrFileNotOpen;
  const int injected = FileOpFault("close", f.dosName, kFaultClose);
  int r = close(f.fd);  // releases the sharing lock
  int err = r != 0 && errno != EINTR ? DosErrorFromErrno(errno) : injected;
  // A held block that lost bytes and was not followed by another read.
  if (err == kErrNone && FileWindowLost(f.window)) err = kErrGeneralFailure;
  f.fd = -1;
  f.position = 0;
  ReleaseFileWindow(f.window);
  f.buffer.reset();
  f.bufferSize = 0;
  f.bufferStart = 0;
  f.bufferFill = 0;
  return err;
}

}  // namespace pc
