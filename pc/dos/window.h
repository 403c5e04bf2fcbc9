// Inside pc/dos: read-only windows of regular files mapped into memory, so
// that a pass over a large record file reads the records where the page
// cache holds them instead of copying every byte.
//
// A mapped file that another program cuts short under a live window, or a
// page the disk fails to read, would end the process with SIGBUS when the
// page is touched. While any window is live a guard handles SIGBUS: a
// fault inside a window puts zero-filled pages where the lost ones were
// (the access goes on and reads zeros) and marks the window lost, so that
// its owner can report the failure; every other SIGBUS goes to the handler
// that was there before, or ends the process as it would have. The guard
// is in place from the first live window until the last is released.
#pragma once

#include <cstddef>

namespace pc {

struct FileWindow {
  const char* data = nullptr;  // the file's byte at offset `start`
  size_t start = 0;            // a multiple of the page size
  size_t length = 0;
  int slot = -1;               // the guard's entry for this window
  bool mapped() const { return data != nullptr; }
};

// Maps bytes [start, start + length) of fd read-only into w, releasing what
// w held before. start must be a multiple of the page size and length > 0.
// False (w released) when the file cannot be mapped: not a regular file, a
// descriptor not open for reading, no guard entry left, or the host refused.
bool MapFileWindow(int fd, size_t start, size_t length, FileWindow& w);

// Whether the guard put zeros into w since it was mapped.
bool FileWindowLost(const FileWindow& w);

// Unmaps w (nothing when it is not mapped).
void ReleaseFileWindow(FileWindow& w);

// The host's page size.
size_t HostPageSize();

}  // namespace pc
