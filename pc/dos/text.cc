// Text files: reading through a block buffer that ends at the first Ctrl-Z,
// writing through a buffer that goes to the disk when full, on flush and on
// close.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/dos/errors.h"
#include "pc/dos/fault.h"
#include "pc/dos/files.h"
#include "pc/dos/hostfile.h"
#include "pc/dos/path.h"

namespace pc {
namespace {

constexpr size_t kReadBlock = 64 * 1024;
constexpr size_t kWriteBlock = 16 * 1024;
constexpr char kCtrlZ = 0x1A;
constexpr off_t kMarkWindow = 128;   // the end-of-file mark is looked for here
constexpr int kLockWaitMs = 2000;    // an appender waits this long for the lock

// The advisory lock that appenders share. Another process holding it for
// long (anyone who may read the file can take it) must not stop the kit:
// after kLockWaitMs the step goes on without it. True when it is held.
bool LockForAppend(int fd) {
  for (int waited = 0;; ++waited) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= kLockWaitMs) return false;
    usleep(1000);
  }
}

void Unlock(int fd) { flock(fd, LOCK_UN); }

// Under the lock: cuts the file at the first Ctrl-Z of its last 128 bytes,
// so that appended text starts where the mark was (what followed the mark
// was never text).
int DropEndOfFileMark(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return kErrNone;
  const off_t from = st.st_size > kMarkWindow ? st.st_size - kMarkWindow : 0;
  char tail[kMarkWindow];
  const ssize_t n = pread(fd, tail, size_t(st.st_size - from), from);
  if (n <= 0) return kErrNone;  // a file that may only be written is appended to as it is
  const void* z = std::memchr(tail, kCtrlZ, size_t(n));
  if (z == nullptr) return kErrNone;
  const off_t mark = from + (static_cast<const char*>(z) - tail);
  if (ftruncate(fd, mark) != 0) return DosErrorFromErrno(errno);
  return kErrNone;
}

void Reset(TextFile& f) {
  f.fd = -1;
  f.writing = false;
  f.buffer.clear();
  f.buffer.shrink_to_fit();
  f.pos = 0;
  f.fill = 0;
  f.atEnd = false;
  f.appending = false;
}

void Opened(TextFile& f, int fd, bool writing, std::string_view path) {
  f.fd = fd;
  f.writing = writing;
  f.dosName = std::string(path);
  // A file opened for reading gets its block at the first read: many are
  // opened only to learn that they can be.
  if (writing) f.buffer.assign(kWriteBlock, 0);
  else f.buffer.clear();
  f.pos = 0;
  f.fill = 0;
  f.atEnd = false;
}

// Makes a character available unless the end is reached; 0 or the error.
int Fill(TextFile& f) {
  if (f.pos < f.fill || f.atEnd) return kErrNone;
  if (f.buffer.empty()) {
    // No larger than the file needs: most of the board's text files are
    // small, and the block would be cleared whole.
    size_t block = kReadBlock;
    struct stat st;
    if (fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && size_t(st.st_size) < block)
      block = size_t(st.st_size) + 1;
    f.buffer.resize(block);
  }
  for (;;) {
    ssize_t r = read(f.fd, f.buffer.data(), f.buffer.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      f.atEnd = true;
      return DosErrorFromErrno(errno);
    }
    f.pos = 0;
    f.fill = static_cast<size_t>(r);
    if (r == 0) f.atEnd = true;
    break;
  }
  if (const void* z = std::memchr(f.buffer.data(), kCtrlZ, f.fill)) {
    f.fill = static_cast<size_t>(static_cast<const char*>(z) - f.buffer.data());
    f.atEnd = true;  // nothing after a Ctrl-Z is text
  }
  return kErrNone;
}

int ReadCheck(const TextFile& f) {
  if (!f.isOpen()) return kErrFileNotOpen;
  if (f.writing) return kErrNotOpenForInput;
  return kErrNone;
}

// Writes the buffer out; a buffer that cannot be written whole is dropped,
// as DOS lost a buffer it could not write, and what of it reached the disk
// before the failure (a disk that filled half-way) is taken back, so that
// a file only ever grows by whole buffers: a line written and closed at
// once (the log) is there whole or not at all.
// An appended file is written under the appenders' lock, so that the
// file's end before the write is known and no other appender's line is
// taken back with a failed one.
int WriteOut(TextFile& f) {
  size_t done = 0;
  int error = kErrNone;
  off_t start = -1;
  bool locked = false;
  if (f.fill > 0 && f.appending) {
    locked = LockForAppend(f.fd);
    struct stat st;
    if (locked && fstat(f.fd, &st) == 0) start = st.st_size;
  } else if (f.fill > 0) {
    start = lseek(f.fd, 0, SEEK_CUR);
  }
  while (done < f.fill) {
    ssize_t w = write(f.fd, f.buffer.data() + done, f.fill - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      error = errno == EBADF ? kErrAccessDenied : DosErrorFromErrno(errno);
      break;
    }
    if (w == 0) {
      error = kErrDiskFull;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (error != kErrNone && done > 0 && start >= 0 && ftruncate(f.fd, start) == 0) lseek(f.fd, start, SEEK_SET);
  if (locked) Unlock(f.fd);
  f.fill = 0;
  return error;
}

// Appends s to the write buffer, writing the buffer out whenever it fills.
int Put(TextFile& f, std::string_view s) {
  int error = kErrNone;
  while (!s.empty()) {
    size_t room = f.buffer.size() - f.fill;
    size_t n = std::min(room, s.size());
    std::memcpy(f.buffer.data() + f.fill, s.data(), n);
    f.fill += n;
    s.remove_prefix(n);
    if (f.fill == f.buffer.size()) {
      int e = WriteOut(f);
      if (error == kErrNone) error = e;
    }
  }
  return error;
}

int WriteCheck(const TextFile& f) {
  if (!f.isOpen()) return kErrFileNotOpen;
  if (!f.writing) return kErrNotOpenForOutput;
  return kErrNone;
}

}  // namespace

int TextOpenRead(TextFile& f, std::string_view path) {
  if (f.isOpen()) TextClose(f);
  if (int e = FileOpFault("open", path, kFaultOpen)) return e;
  std::string host;
  int error;
  int fd = OpenHostFile(path, O_RDONLY, host, error);
  if (fd < 0) return error;
  Opened(f, fd, false, path);
  return kErrNone;
}

int TextCreate(TextFile& f, std::string_view path) {
  if (f.isOpen()) TextClose(f);
  if (int e = FileOpFault("create", path, kFaultOpen)) return e;
  std::string host;
  int error;
  int fd = OpenHostFile(path, O_WRONLY | O_CREAT | O_TRUNC, host, error);
  if (fd < 0) return error;
  Opened(f, fd, true, path);
  return kErrNone;
}

int TextAppend(TextFile& f, std::string_view path, bool create) {
  if (f.isOpen()) TextClose(f);
  if (int e = FileOpFault("append", path, kFaultOpen)) return e;
  std::string host;
  int error;
  // Read access too, to look for the end-of-file mark; a file that may only
  // be written is appended to as it is.
  const int flags = O_APPEND | (create ? O_CREAT : 0);
  int fd = OpenHostFile(path, O_RDWR | flags, host, error);
  if (fd < 0 && error == kErrAccessDenied) fd = OpenHostFile(path, O_WRONLY | flags, host, error);
  if (fd < 0) return error;
  if (LockForAppend(fd)) {
    error = DropEndOfFileMark(fd);
    Unlock(fd);
    if (error != kErrNone) {
      close(fd);
      return error;
    }
  }
  Opened(f, fd, true, path);
  f.appending = true;
  return kErrNone;
}

int TextReadLine(TextFile& f, std::string& line, size_t maxLength) {
  line.clear();
  if (int e = ReadCheck(f)) return e;
  if (int e = FileOpFault("read", f.dosName, kFaultRead)) return e;
  for (;;) {
    if (int e = Fill(f)) return e;
    if (f.pos >= f.fill) return kErrNone;  // end of file ends the line
    const char* p = f.buffer.data() + f.pos;
    size_t n = f.fill - f.pos;
    size_t i = 0;
    while (i < n && p[i] != '\r' && p[i] != '\n') ++i;
    if (line.size() < maxLength) line.append(p, std::min(i, maxLength - line.size()));
    f.pos += i;
    if (i == n) continue;  // the line goes on in the next block
    char end = f.buffer[f.pos++];
    if (end == '\r') {
      if (int e = Fill(f)) return e;
      if (f.pos < f.fill && f.buffer[f.pos] == '\n') ++f.pos;
    }
    return kErrNone;
  }
}

int TextReadChar(TextFile& f, char& c) {
  if (int e = ReadCheck(f)) return e;
  if (int e = FileOpFault("read", f.dosName, kFaultRead)) return e;
  if (int e = Fill(f)) return e;
  if (f.pos >= f.fill) {
    c = kCtrlZ;  // what DOS read at the end of a text file
    return kErrNone;
  }
  c = f.buffer[f.pos++];
  return kErrNone;
}

int TextReadRun(TextFile& f, std::string_view& run) {
  run = std::string_view();
  if (int e = ReadCheck(f)) return e;
  if (int e = FileOpFault("read", f.dosName, kFaultRead)) return e;
  if (int e = Fill(f)) return e;
  const char* p = f.buffer.data() + f.pos;
  size_t n = f.fill - f.pos;
  if (const void* lf = std::memchr(p, '\n', n)) n = size_t(static_cast<const char*>(lf) - p);
  if (const void* cr = std::memchr(p, '\r', n)) n = size_t(static_cast<const char*>(cr) - p);
  run = std::string_view(p, n);
  f.pos += n;
  return kErrNone;
}

bool TextEoln(TextFile& f) {
  if (ReadCheck(f) != kErrNone) return true;
  if (Fill(f) != kErrNone || f.pos >= f.fill) return true;
  char c = f.buffer[f.pos];
  return c == '\r' || c == '\n';
}

bool TextEof(TextFile& f) {
  if (ReadCheck(f) != kErrNone) return true;
  if (Fill(f) != kErrNone) return true;
  return f.pos >= f.fill;
}

int TextWrite(TextFile& f, std::string_view s) {
  if (int e = WriteCheck(f)) return e;
  if (int e = FileOpFault("write", f.dosName, kFaultWrite)) return e;
  return Put(f, s);
}

int TextWriteLine(TextFile& f, std::string_view s) {
  // One operation: a line and its end are written, or fail, together.
  if (int e = WriteCheck(f)) return e;
  if (int e = FileOpFault("write", f.dosName, kFaultWrite)) return e;
  int error = kErrNone;
  if (f.appending) {
    // A line of an appended file goes to the disk in one write: the buffer
    // is written out before a line that would not fit, and grows for a line
    // longer than itself.
    const size_t need = s.size() + 2;
    if (f.fill + need > f.buffer.size() && f.fill > 0) error = WriteOut(f);
    if (need > f.buffer.size()) f.buffer.resize(need);
  }
  int e = Put(f, s);
  if (error == kErrNone) error = e;
  e = Put(f, "\r\n");
  return error != kErrNone ? error : e;
}

int TextFlush(TextFile& f) {
  if (!f.isOpen()) return kErrFileNotOpen;
  if (!f.writing) return kErrNone;
  if (int e = FileOpFault("flush", f.dosName, kFaultWrite)) {
    f.fill = 0;
    return e;
  }
  return WriteOut(f);
}

int TextClose(TextFile& f) {
  if (!f.isOpen()) return kErrFileNotOpen;
  int error = FileOpFault("close", f.dosName, f.writing ? kFaultWrite : kFaultClose);
  if (error != kErrNone) f.fill = 0;  // the buffer that could not be written
  if (f.writing && error == kErrNone) error = WriteOut(f);
  if (close(f.fd) != 0 && errno != EINTR && error == kErrNone) error = DosErrorFromErrno(errno);
  Reset(f);
  return error;
}

int FileErase(std::string_view path) {
  if (int e = FileOpFault("erase", path, kFaultOpen)) return e;
  std::string host;
  int error;
  if (!HostPath(path, host, &error)) return error;
  if (host.empty()) return kErrFileNotFound;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return DosErrorFor(errno, host);
  if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
  if (S_ISREG(st.st_mode) && HostReadOnly(st, host)) return kErrAccessDenied;
  if (unlink(host.c_str()) != 0) return DosErrorFor(errno, host);
  return kErrNone;
}

}  // namespace pc
