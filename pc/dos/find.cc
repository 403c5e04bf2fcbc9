// Directory search. The names of the directory that fit the pattern are
// taken in byte order when the search starts; their attributes are read as
// each one is handed out.

#include "pc/dos/find.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>

#include "pc/dos/errors.h"
#include "pc/dos/fault.h"
#include "pc/dos/hostfile.h"
#include "pc/dos/path.h"

namespace pc {
namespace {

constexpr uint8_t kAttrSpecial = kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory;

char Fold(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// One part (base name or extension) as DOS matched it against its padded
// field: "?" takes one character, or none past the end of the name; "*"
// takes the rest of the part, and what follows it in the pattern part is
// not looked at.
bool MatchPart(std::string_view pattern, std::string_view name) {
  size_t i = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (i < name.size()) ++i;
      continue;
    }
    if (i >= name.size() || Fold(name[i]) != Fold(p)) return false;
    ++i;
  }
  return i == name.size();
}

void SplitExtension(std::string_view s, std::string_view& base, std::string_view& ext) {
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    base = s;
    ext = std::string_view();
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

// The pattern's base name against the name's, the extension against the
// extension (both split at the last dot), so "*.*" finds every name, "*."
// and "*" only names without an extension, as on DOS.
bool MatchName(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  SplitExtension(pattern, pb, pe);
  SplitExtension(name, nb, ne);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

uint32_t StampOf(time_t t) {
  tm local;
  if (!localtime_r(&t, &local)) return PackDosTime(1980, 1, 1, 0, 0, 0);
  int year = local.tm_year + 1900;
  if (year < 1980) return PackDosTime(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return PackDosTime(2107, 12, 31, 23, 59, 58);
  return PackDosTime(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<uint32_t>(year - 1980) & 0x7F) << 25 | (static_cast<uint32_t>(month) & 0x0F) << 21 |
         (static_cast<uint32_t>(day) & 0x1F) << 16 | (static_cast<uint32_t>(hour) & 0x1F) << 11 |
         (static_cast<uint32_t>(minute) & 0x3F) << 5 | (static_cast<uint32_t>(second / 2) & 0x1F);
}

namespace {

// The next match, without counting an operation.
int NextMatch(SearchRec& rec) {
  while (!rec.pending.empty()) {
    std::string name = std::move(rec.pending.back());
    rec.pending.pop_back();
    std::string full = rec.hostDir + (rec.hostDir.back() == '/' ? "" : "/") + name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;  // gone since, or a dangling link
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) {
      a |= kAttrDirectory;
    } else if (HostReadOnly(st, full)) {
      a |= kAttrReadOnly;
    }
    if (name[0] == '.') a |= kAttrHidden;
    if ((a & kAttrSpecial & ~rec.wanted) != 0) continue;
    rec.name = name;
    rec.attr = a;
    rec.time = StampOf(st.st_mtime);
    rec.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    return kErrNone;
  }
  return kErrNoMoreFiles;
}

}  // namespace

int FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec) {
  rec.pending.clear();
  rec.wanted = attr;
  if (int e = FileOpFault("find", pattern, kFaultFindFirst)) return e;
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  std::string_view name = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);

  std::string host;
  int error;
  if (dir.empty()) {
    host = ".";
  } else if (!HostPath(dir, host, &error)) {
    return kErrPathNotFound;
  }
  DIR* d = opendir(host.c_str());
  if (!d) return kErrPathNotFound;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (MatchName(name, n)) rec.pending.emplace_back(n);
  }
  closedir(d);
  std::sort(rec.pending.begin(), rec.pending.end());
  std::reverse(rec.pending.begin(), rec.pending.end());  // handed out from the back
  rec.hostDir = host;
  return NextMatch(rec);
}

int FindNext(SearchRec& rec) {
  if (int e = FileOpFault("find next", rec.hostDir, kFaultFindNext)) return e;
  return NextMatch(rec);
}

}  // namespace pc
