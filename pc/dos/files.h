// DOS file services: record files, text files, sharing modes.
//
// Paths are DOS paths (see path.h). Every operation returns a DOS error
// number (errors.h), 0 on success, and never ends the program itself; the
// kit decides which failures are fatal (IoCheck in errors.h) and which it
// ignores. A failed open leaves the file closed. Only regular files are
// opened, and never with a wait; writes follow only the symbolic links of
// this process's user or root (hostfile.h).
//
// Files are buffered: a record file reads ahead in large blocks, a text
// file writes through a buffer that reaches the disk when it fills, on
// Flush and on Close. An error found when the buffer is written is reported
// by the operation that wrote it (101 when the disk is full).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/window.h"

namespace pc {

// DOS open mode byte: access in the low bits, sharing in bits 4 to 6.
enum : uint8_t {
  kAccessRead = 0x00,
  kAccessWrite = 0x01,
  kAccessReadWrite = 0x02,
  kShareCompat = 0x00,
  kShareDenyAll = 0x10,
  kShareDenyWrite = 0x20,
  kShareDenyRead = 0x30,
  kShareDenyNone = 0x40,
};

// A file of fixed-size records, opened with the access and sharing of a
// DOS open mode byte. Records are counted from 0.
struct RecordFile {
  int fd = -1;
  int recordSize = 0;
  std::string dosName;          // the path as the kit gave it, for messages
  long position = 0;            // next record to read
  // The read-ahead block, a whole number of records; RecordEof may fill it.
  // It is not cleared when it is made: only what a read brought is used.
  mutable std::unique_ptr<char[]> buffer;
  mutable size_t bufferSize = 0;
  mutable size_t bufferStart = 0;  // file offset of buffer[0]
  mutable size_t bufferFill = 0;
  // The records RecordReadBlock hands out of a regular file: a window of
  // the file mapped where the page cache holds it (no copy), moved on by
  // the next block, released by RecordClose.
  FileWindow window;
  bool isOpen() const { return fd >= 0; }
};

// Opens an existing file. Access denied (5) when it is no regular file (a
// directory, a FIFO, a device: never waited for), when the file is
// read-only and the mode asks for writing, or when a sharing mode of
// another opener forbids it; 12 for an access code other than read, write,
// read/write.
// Sharing holds between all openers, in this process or another: deny-all
// (and deny-read or deny-write with write access) shuts out every other
// opener, compatibility and deny-none openers share the file with each
// other and with deny-write readers.
int RecordOpen(RecordFile& f, std::string_view path, int recordSize, uint8_t mode);
// Reads the next record into rec (recordSize bytes). 100 when fewer than
// recordSize bytes are left (an incomplete last record is not a record).
int RecordRead(RecordFile& f, void* rec);
// RecordRead without the copy: rec points at the record inside the
// read-ahead block, valid until the next operation on f. The same errors,
// the same one operation for the failure count of fault.h.
int RecordReadInPlace(RecordFile& f, const void*& rec);
// Reads the next records in place, as one operation: first points at the
// first of them, count says how many (0 at the end of the file: an
// incomplete last record is not a record). Valid until the next operation
// on f. A regular file's records are read from a mapped window of the file
// (up to 4 MiB of whole records); anything else's from the read-ahead
// block. Bytes lost while a block is held (another program cut the file
// short, the disk failed to read a page) read as zeros, and the next block
// read (or the close) fails with 31, general failure, as a host read error
// does (see window.h).
int RecordReadBlock(RecordFile& f, const void*& first, long& count);
// Positions at record k; beyond the end is allowed (a write there grows the
// file, a read gives 100).
int RecordSeek(RecordFile& f, long k);
// Writes rec at the current record and moves on.
int RecordWrite(RecordFile& f, const void* rec);
// True when no complete record is left to read.
bool RecordEof(const RecordFile& f);
int RecordClose(RecordFile& f);

// A text file: lines of code page 437 ended by CR LF (LF alone is read as
// a line end too); reading stops at a Ctrl-Z, as on DOS.
struct TextFile {
  int fd = -1;
  bool writing = false;
  std::string dosName;
  std::vector<char> buffer;
  size_t pos = 0;               // reading: next byte in buffer
  size_t fill = 0;              // bytes in buffer
  bool atEnd = false;           // reading: the file (or a Ctrl-Z) is reached
  bool appending = false;       // opened by TextAppend: lines go out whole
  bool isOpen() const { return fd >= 0; }
};

// Every open below takes a regular file only: anything else at the name
// (a directory, a device such as /dev/zero, a FIFO, a socket) is access
// denied (5), and no open waits (for a FIFO's other end, say).
int TextOpenRead(TextFile& f, std::string_view path);
// Creates the file anew (replacing an old one) for writing.
int TextCreate(TextFile& f, std::string_view path);
// Opens a file for writing at its end (with create, a missing file is
// made, never emptied). The end-of-file mark is written over: writing
// starts at the first Ctrl-Z in the file's last 128 bytes, where one is.
// Many processes may append to one file at once (the log, the blacklist):
// every line of TextWriteLine reaches the file in one write at its end
// (O_APPEND), and the end-of-file-mark step is done under an advisory lock
// that every appender takes, so that no line is lost or mixed with another.
int TextAppend(TextFile& f, std::string_view path, bool create = false);

// Reads one line without its line end. At most maxLength characters are
// kept; the rest of a longer line is skipped. At the end of the file the
// line is empty. Reading a file open for writing gives 104.
int TextReadLine(TextFile& f, std::string& line, size_t maxLength = 255);
// Reads one character; at a line end it returns the CR or LF itself, at the
// end of the file a Ctrl-Z.
int TextReadChar(TextFile& f, char& c);
// Reads the characters of the current line that the file's buffer holds,
// up to its line end (not taken), as one operation: run views them inside
// the buffer until the next operation on f. Empty at a line end or at the
// end of the file; a line that goes on past the buffer takes more calls.
int TextReadRun(TextFile& f, std::string_view& run);
// The next character is a line end (or the end of the file).
bool TextEoln(TextFile& f);
// No character is left.
bool TextEof(TextFile& f);

// Writing a file open for reading gives 105.
int TextWrite(TextFile& f, std::string_view s);
// Writes s and CR LF.
int TextWriteLine(TextFile& f, std::string_view s);
int TextFlush(TextFile& f);
int TextClose(TextFile& f);

// Reads a whole small file into bytes: the DOS error, 0 on success. Stops
// after limit + 1 bytes, so that a longer file shows as one. Anything but a
// regular file (a pipe, a device) is access denied (5), never waited for.
int FileReadAll(std::string_view path, std::string& bytes, size_t limit);

// Deletes a file; a read-only file or a directory is access denied (5).
int FileErase(std::string_view path);

// Replaces the whole content of a file with bytes, all or nothing: the
// bytes go to a new hidden file beside it, which then takes the old one's
// place, so that a reader sees the old content or the new, never a part;
// on any failure the old file (or its absence) stays as it was. A
// read-only file, or anything but a regular file, is access denied (5); so
// is a symbolic link on the way that belongs to another user (hostfile.h):
// the file replaced is the one the trusted links lead to. Three operations
// for the failure count of fault.h: create, write, close. The new file is
// never left behind: a fatal signal removes it, and one that a process
// killed outright left is removed by the next replace (or
// RemoveLeftTemporaries) of the same file.
int FileReplace(std::string_view path, std::string_view bytes);
// Removes the hidden files that a FileReplace of path left beside it in a
// process that is no longer running; what a running process writes stays.
// Not counted by fault.h; failures are ignored.
void RemoveLeftTemporaries(std::string_view path);

}  // namespace pc
