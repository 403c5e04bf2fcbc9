// Failure injection for the DOS file services, so that tests can prove a
// program survives any one of its file operations failing, or all of them
// from some point on (as SQLite's I/O-error loops do).
//
// Every open, create, append, read, write, flush, close, directory search
// and erase of files.h and find.h passes one counter, one count per call.
// When fault n is set, operation n fails as the host would have failed it
// (the number of each kind below), without touching the file: once, or
// with persist set, that one and every later one. An operation that fails
// on purpose behaves as the same failure from the host does: a failed open
// leaves the file closed, a failed write keeps nothing of what it was
// given, a failed close still closes (dropping unwritten output).
//
// A program takes the fault from MOLVAN_FAIL_FILE_OP=N or N,persist at its
// first file operation. The first failure that is injected is told on
// standard error: "molvan: injected failure of file operation N (what
// NAME): error E", so that a test knows that its fault was reached.
#pragma once

#include <string_view>

namespace pc {

// The DOS numbers that injected failures give, by kind of operation.
enum : int {
  kFaultOpen = 5,       // open, create, append, erase: access denied
  kFaultRead = 100,     // disk read error
  kFaultWrite = 101,    // write, flush, the close of a file being written
  kFaultClose = 31,     // the close of a file being read: general failure
  kFaultFindFirst = 3,  // a directory that cannot be searched
  kFaultFindNext = 18,  // the search ends early
};

// Counts one file operation; 0 to carry on, or `error` when this operation
// is to fail. `what` and `name` are for the note on standard error.
int FileOpFault(const char* what, std::string_view name, int error);

// Sets the fault: operation n (from 1) fails, and with persist every later
// one too; n = 0 injects nothing. Starts the count again from 0.
void SetFileFault(long n, bool persist);
// Operations counted since the program started or the fault was set.
long FileOpCount();
// Failures injected since then.
long FileFaultsInjected();

// Reads a MOLVAN_FAIL_FILE_OP value: "N" or "N,persist". False for anything
// else (then no fault is set).
bool ParseFileFault(std::string_view value, long& n, bool& persist);

}  // namespace pc
