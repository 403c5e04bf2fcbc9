// DOS directory search (FindFirst / FindNext) and file time stamps.
//
// Attributes are the DOS ones. A normal file is one without the hidden,
// system, directory and volume-label attributes; a search with attribute 0
// finds only normal files, and each attribute bit asked for admits files
// that have it. On the host a name beginning with "." is hidden, a
// directory has the directory attribute, a file without write permission
// is read-only; nothing is a system file or a volume label.
//
// The last name of the pattern may hold the wildcards "*" and "?", matched
// as DOS does, without regard to case: base name and extension (split at
// the last dot) each on their own, so "*.*" finds every name and "*" only
// names without an extension. Names come in byte order; "." and ".." are
// not found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

struct SearchRec {
  std::string name;        // the found name as stored on the host
  uint8_t attr = 0;
  uint32_t time = 0;       // packed DOS date and time
  int64_t size = 0;
  // Search state.
  std::string hostDir;
  std::vector<std::string> pending;
  uint8_t wanted = 0;
};

// 0 and the first match in rec; 18 (no more files) or 3 (path not found).
int FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec);
int FindNext(SearchRec& rec);

// The packed DOS stamp: bits 25-31 year - 1980, 21-24 month, 16-20 day,
// 11-15 hours, 5-10 minutes, 0-4 seconds / 2.
uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace pc
