// DOS error numbers and the run-time I/O error path.
//
// A file operation that the kit does not guard ends the program as the DOS
// run time did: the exit procedures run first (the serial port and its
// interrupt handler are shut down there), a local line names the error
// number, and the number becomes the exit code.
#pragma once

#include <string_view>

namespace pc {

enum : int {
  kErrNone = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidAccess = 12,     // an open mode byte with an undefined access code
  kErrNoMoreFiles = 18,
  kErrGeneralFailure = 31,    // a host failure with no closer DOS number (EIO)
  kErrLockViolation = 33,     // another holds the lock on the file (lock.h)
  kErrReadPastEnd = 100,
  kErrDiskFull = 101,
  kErrFileNotOpen = 103,
  kErrNotOpenForInput = 104,  // a text file open for writing was read
  kErrNotOpenForOutput = 105, // a text file open for reading was written
  kErrHeapOverflow = 203,     // HeapAlloc found the arena used up
};

// The DOS number for a host errno value.
int DosErrorFromErrno(int err);

// Ends the program through the run-time error path: exit procedures, the
// local line "Runtime error <code>: <what it means> (<name>)" (without the
// bracket when name is empty), then Exit(code).
[[noreturn]] void RunError(int code, std::string_view name);

// An unguarded operation: when err is not 0, RunError(err, name).
inline void IoCheck(int err, std::string_view name) {
  if (err != 0) RunError(err, name);
}

}  // namespace pc
